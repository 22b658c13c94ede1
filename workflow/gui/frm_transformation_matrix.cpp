#include "workflow/gui/frm_transformation_matrix.h"

#include "workflow/gui/dialog_keys.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace mirvo::workflow {

namespace {

QFrame* Bracket(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setLineWidth(2);
  return line;
}

}  // namespace

FrmTransformationMatrix::FrmTransformationMatrix(ProgramState& State, PlatformServices& Services, QWidget* Parent)
    : QDialog(Parent), state_(State), services_(Services), model_(State.TransformationMatrix) {
  setObjectName("frmTransformationMatrix");
  setWindowTitle("Transformation matrix");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  decimal_ = QLocale().decimalPoint().at(0).toLatin1();

  auto* layout = new QVBoxLayout(this);
  auto* equation = new QHBoxLayout;
  layout->addLayout(equation);
  auto* trueEps = new QVBoxLayout;
  const char* trueNames[6] = {"Eps11", "Eps22", "Eps33", "Eps23", "Eps13", "Eps12"};
  const char* fittedNames[6] = {"e(11)", "e(22)", "e(33)", "e(23)", "e(13)", "e(12)"};
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(trueNames[i], this);
    label->setObjectName(QString("lblTrueEps_%1").arg(i));
    trueEps->addWidget(label);
  }
  equation->addLayout(trueEps);
  equation->addWidget(new QLabel("=", this));
  equation->addWidget(Bracket(this));
  auto* grid = new QGridLayout;
  for (int k = 0; k < 36; ++k) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString("txtTransformationMatrix_%1").arg(k));
    box->setToolTip("A component of the transformation matrix");
    box->setFixedWidth(64);
    grid->addWidget(box, k / 6, k % 6);
    boxes_[k] = box;
  }
  equation->addLayout(grid);
  equation->addWidget(Bracket(this));
  equation->addWidget(new QLabel("X", this));
  auto* fitted = new QVBoxLayout;
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(fittedNames[i], this);
    label->setObjectName(QString("lblEps_%1").arg(i));
    fitted->addWidget(label);
  }
  equation->addLayout(fitted);
  auto* captions = new QHBoxLayout;
  captions->addWidget(new QLabel("'True' components of the strain tensor in CCS", this));
  captions->addStretch(1);
  captions->addWidget(new QLabel("Components e(ij) on 'Strain determination CCS'", this));
  layout->addLayout(captions);

  auto* buttons = new QHBoxLayout;
  auto* identity = new QPushButton("I", this);
  identity->setObjectName("cmdIdentityMatrix");
  identity->setToolTip("Identity matrix");
  auto* aParameter = new QPushButton("a", this);
  aParameter->setObjectName("cmdAParameter");
  aParameter->setToolTip("Matrix suitable for fitting the 'a' parameter ");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdCancel");
  buttons->addWidget(identity);
  buttons->addWidget(aParameter);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  ShowAll();
  for (int k = 0; k < 36; ++k)
    connect(boxes_[k], &QLineEdit::textChanged, this, [this, k] { txtTransformationMatrix_Change(k); });
  connect(identity, &QPushButton::clicked, this, &FrmTransformationMatrix::cmdIdentityMatrix_Click);
  connect(aParameter, &QPushButton::clicked, this, &FrmTransformationMatrix::cmdAParameter_Click);
  connect(ok, &QPushButton::clicked, this, &FrmTransformationMatrix::cmdOK_Click);
  connect(cancel, &QPushButton::clicked, this, &FrmTransformationMatrix::cmdCancel_Click);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    adjustSize();
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

void FrmTransformationMatrix::keyPressEvent(QKeyEvent* Event) {
  if (!EnterOutsideAButton(this, Event)) QDialog::keyPressEvent(Event);
}

void FrmTransformationMatrix::Colour(int k) {
  boxes_[k]->setStyleSheet(model_.BoxRed(k) ? "color: rgb(255, 0, 0);" : "");
}

void FrmTransformationMatrix::ShowAll() {
  ++updating_;
  for (int k = 0; k < 36; ++k) {
    boxes_[k]->setText(QString::fromStdString(model_.BoxText(k, decimal_)));
    Colour(k);
  }
  --updating_;
}

void FrmTransformationMatrix::txtTransformationMatrix_Change(int Index) {
  if (updating_ > 0) return;
  bool beep = false;
  const std::string text = boxes_[Index]->text().toStdString();
  const std::string shown = model_.SetBox(Index, text, beep, decimal_);
  if (beep) services_.Beep();
  ++updating_;
  if (shown != text) boxes_[Index]->setText(QString::fromStdString(shown));
  --updating_;
  Colour(Index);
}

void FrmTransformationMatrix::cmdIdentityMatrix_Click() {
  model_.cmdIdentityMatrix_Click();
  ShowAll();
}

void FrmTransformationMatrix::cmdAParameter_Click() {
  model_.cmdAParameter_Click();
  ShowAll();
}

void FrmTransformationMatrix::cmdOK_Click() {
  model_.Commit(state_);
  accept();
}

void FrmTransformationMatrix::cmdCancel_Click() { reject(); }

}  // namespace mirvo::workflow
