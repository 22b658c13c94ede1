/*
 * Shows the candidate lattices as numbered options and returns the chosen number with the state of
 * the LePage box. The constructor creates all the rows once; Form_Load then shows as many as there
 * are captions, or a single message when there are none, and sizes the window to fit. Clicks
 * change only selected_, and choice_ is filled when OK is pressed. The caller reads Choice() after
 * exec() has returned.
 */
#include "workflow/gui/frm_abinitio_results.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

namespace mirvo::workflow {

namespace {

// Integer division drops the fraction. Row offsets are therefore multiplied in twips before
// conversion, so that the rounding does not add up from row to row.
constexpr int Pixels(int twips) { return twips / kTwipsPerPixel; }

// Where the rows start and the columns stand (pixels).
constexpr int kFirstRowTop = 16;
constexpr int kLeft = 16;
constexpr int kOptionWidth = 48;
// 16 + 48 + 8 = 72 pixels, which leaves a gap of 8 after the option.
constexpr int kLabelLeft = kLeft + kOptionWidth + 8;
constexpr int kRowHeight = 24;
constexpr int kButtonWidth = 88;
constexpr int kMinimumWidth = 420;

}  // namespace

FrmAbInitioResults::FrmAbInitioResults(const std::vector<std::string>& Captions, QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmAbInitioResults");
  setWindowTitle("Selection of primitive basis");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setModal(true);
  for (int i = 0; i < kMaxCandidates; ++i) {
    auto* option = new QRadioButton(QString::number(i + 1), this);
    option->setObjectName(QString("optSavedBases_%1").arg(i));
    option->setGeometry(kLeft, kFirstRowTop + Pixels(i * kCandidateRowTwips), kOptionWidth, kRowHeight);
    connect(option, &QRadioButton::clicked, this, [this, i] { optSavedBases_Click(i); });
    optSavedBases_[i] = option;
    auto* label = new QLabel(this);
    label->setObjectName(QString("lblSavedBases_%1").arg(i));
    label->setTextFormat(Qt::PlainText);
    lblSavedBases_[i] = label;
  }
  // setChecked does not emit clicked, so selected_ is not set by this line; Form_Load sets it to 1
  // to match.
  optSavedBases_[0]->setChecked(true);  // index 0 selected at design time
  chkRunLePage_ = new QCheckBox(" Run LePage", this);
  chkRunLePage_->setObjectName("chkRunLePage");
  cmdOK_ = new QPushButton("OK", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setDefault(true);
  cmdCancel_ = new QPushButton("Cancel", this);
  cmdCancel_->setObjectName("cmdCancel");
  connect(cmdOK_, &QPushButton::clicked, this, &FrmAbInitioResults::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &FrmAbInitioResults::cmdCancel_Click);
  Form_Load(Captions);
}

void FrmAbInitioResults::Form_Load(const std::vector<std::string>& Captions) {
  // Captions beyond kMaxCandidates are dropped, since there are no rows for them.
  count_ = static_cast<int>(std::min<std::size_t>(Captions.size(), kMaxCandidates));
  int heightTwips = 0, controlsTopTwips = 0;
  if (count_ >= 1) {
    selected_ = 1;
    // The controls start 1110 twips above the bottom edge, as they do in the empty case below
    // (2070 - 960).
    heightTwips = count_ * kCandidateRowTwips + 1590;
    controlsTopTwips = count_ * kCandidateRowTwips + 480;
    chkRunLePage_->setTristate(false);
    chkRunLePage_->setCheckState(Qt::Unchecked);
    for (int i = 0; i < kMaxCandidates; ++i) {
      const bool shown = i < count_;
      optSavedBases_[i]->setVisible(shown);
      optSavedBases_[i]->setEnabled(shown);
      lblSavedBases_[i]->setVisible(shown);
      lblSavedBases_[i]->setEnabled(shown);
      if (shown) lblSavedBases_[i]->setText(QString::fromStdString(Captions[static_cast<std::size_t>(i)]));
    }
  } else {
    // 0 means that no basis is chosen. OK stays usable and then returns 0, with RunLePage false
    // because a partially checked box does not count as checked.
    selected_ = 0;
    heightTwips = 2070;
    controlsTopTwips = 960;
    chkRunLePage_->setTristate(true);
    chkRunLePage_->setCheckState(Qt::PartiallyChecked);  // the greyed state
    for (int i = 0; i < kMaxCandidates; ++i) {
      optSavedBases_[i]->setVisible(false);
      optSavedBases_[i]->setEnabled(false);
      lblSavedBases_[i]->setVisible(false);
      lblSavedBases_[i]->setEnabled(false);
    }
    // The message borrows the label of row 0, while its option stays hidden.
    lblSavedBases_[0]->setVisible(true);
    lblSavedBases_[0]->setEnabled(true);
    lblSavedBases_[0]->setText(kNoSolutionsCaption);
  }

  // Each label as wide as its text, so that no cell is clipped; the window follows the widest.
  int width = kMinimumWidth;
  for (int i = 0; i < kMaxCandidates; ++i) {
    QLabel* label = lblSavedBases_[i];
    const QSize hint = label->sizeHint();
    label->setGeometry(kLabelLeft, kFirstRowTop + Pixels(i * kCandidateRowTwips), hint.width(),
                       std::max(hint.height(), kRowHeight));
    // isHidden() is used because isVisible() is false for every child until the window itself is
    // shown. A text 400 wide gives 72 + 400 + 16 = 488, which exceeds the minimum of 420.
    if (!label->isHidden()) width = std::max(width, kLabelLeft + hint.width() + kLeft);
  }
  const int top = Pixels(controlsTopTwips);
  const int buttonHeight = std::max(cmdOK_->sizeHint().height(), kRowHeight);
  chkRunLePage_->setGeometry(kLeft, top, std::max(chkRunLePage_->sizeHint().width(), 120), buttonHeight);
  cmdCancel_->setGeometry(width - kLeft - kButtonWidth, top, kButtonWidth, buttonHeight);
  // At width 420 Cancel starts at 316 and OK at 228, so OK ends exactly where Cancel begins.
  cmdOK_->setGeometry(width - 2 * (kLeft + kButtonWidth) + kLeft, top, kButtonWidth, buttonHeight);
  setFixedSize(width, Pixels(heightTwips));

  // Centred on the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The size must already be fixed here, because rect() supplies the half width and half height
    // to subtract.
    move(area.center() - rect().center());
  }
}

// Index counts from 0 and selected_ from 1, which keeps 0 free for no choice.
void FrmAbInitioResults::optSavedBases_Click(int Index) { selected_ = Index + 1; }

void FrmAbInitioResults::cmdOK_Click() {
  choice_.ChosenBasis = selected_;
  choice_.RunLePage = chkRunLePage_->checkState() == Qt::Checked;
  accept();
}

void FrmAbInitioResults::cmdCancel_Click() { reject(); }

void FrmAbInitioResults::reject() {
  // Cancel, Esc and the title bar all end here, so the caller gets an empty choice whatever option
  // was clicked before.
  choice_ = {};
  QDialog::reject();
}

}  // namespace mirvo::workflow
