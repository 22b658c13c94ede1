/*
 * Shows one scan at a time by letting the model draw into an image that the window owns. The
 * constructor loads the model, fills the list from its entries and shows the scan it has selected.
 * From then on a choice in the list goes to the model, which redraws the image, and Refresh copies
 * image and label into the widgets. The widgets hold copies, so a model call without a Refresh
 * after it leaves the old scan on the screen.
 */
#include "workflow/gui/frm_one_d_scans.h"

#include "workflow/gui/dialog_keys.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvo::workflow {

namespace {

QImage Background() {
  QImage image(kScanPictureWidth, kScanPictureHeight, QImage::Format_RGB32);
  image.fill(core::ToQColor(kScanBackground));
  return image;
}

}  // namespace

// The model is handed canvas_ and draws into it, so canvas_ has to stay declared before model_ in
// the class.
FrmOneDScans::FrmOneDScans(const ProgramState& State, PlatformServices& Services, const std::string& ScanFile,
                           QWidget* Parent)
    : QDialog(Parent),
      canvas_(Background()),
      model_(Services, canvas_, ScanFile, State.ColorDetected, State.ColorSimulated,
             QLocale().decimalPoint().at(0).toLatin1()),
      guard_(nullptr, Services) {
  setObjectName("frmOneDScans");
  setWindowTitle("1D scans");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  cmbOneDScans_ = new QComboBox(this);
  cmbOneDScans_->setObjectName("cmbOneDScans");
  cmbOneDScans_->setMinimumWidth(120);
  lblOneDScan_ = new QLabel(this);
  lblOneDScan_->setObjectName("lblOneDScan");
  top->addWidget(cmbOneDScans_);
  top->addWidget(lblOneDScan_, 1);
  layout->addLayout(top);
  picOneDScans_ = new QLabel(this);
  picOneDScans_->setObjectName("picOneDScans");
  picOneDScans_->setFixedSize(kScanPictureWidth, kScanPictureHeight);
  layout->addWidget(picOneDScans_);
  auto* buttons = new QHBoxLayout;
  auto* close = new QPushButton("Close", this);
  close->setObjectName("cmdCancel");
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, guard_.Slot(this, &FrmOneDScans::cmdCancel_Click));

  // Form_Load: the list, the range and the first scan.
  model_.Form_Load();
  {
    // Adding the first entry to an empty combo box makes Qt select it and emit
    // currentIndexChanged. The signal is blocked here and connected only afterwards, so filling
    // the list does not ask the model for another scan.
    const QSignalBlocker quiet(cmbOneDScans_);
    for (const std::string& name : model_.Entries()) cmbOneDScans_->addItem(QString::fromStdString(name));
    cmbOneDScans_->setCurrentIndex(model_.Selected());
  }
  connect(cmbOneDScans_, &QComboBox::currentIndexChanged, this, guard_.Slot(this, &FrmOneDScans::cmbOneDScans_Click));
  Refresh();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Until the layout has been applied, width() and height() are not the final ones, and the
    // centring below would use wrong numbers.
    adjustSize();
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

void FrmOneDScans::keyPressEvent(QKeyEvent* Event) {
  if (!EnterOutsideAButton(this, Event)) QDialog::keyPressEvent(Event);
}

void FrmOneDScans::Refresh() {
  picOneDScans_->setPixmap(QPixmap::fromImage(canvas_.Image()));
  lblOneDScan_->setText(QString::fromStdString(model_.Label().text));
  // An empty style sheet removes the red of an earlier scan and brings back the inherited colour.
  lblOneDScan_->setStyleSheet(model_.Label().red ? "color: rgb(255, 0, 0);" : "");
}

void FrmOneDScans::cmbOneDScans_Click(int Index) {
  model_.cmbOneDScans_Click(Index);
  Refresh();
}

void FrmOneDScans::cmdCancel_Click() { accept(); }

}  // namespace mirvo::workflow
