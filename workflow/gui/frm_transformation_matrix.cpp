/*
 * Edits the 36 components on a working copy and writes them to the program state only on OK. A
 * finished entry goes from its box to the model, which returns the text to show and decides the
 * colour. The preset buttons replace the copy and redraw all boxes. Text still being typed is not
 * yet in the copy, so each button that uses the copy first finishes pending entries, while
 * cancelling discards them before the window closes.
 */
#include "workflow/gui/frm_transformation_matrix.h"

#include "core/gui/number_box.h"
#include "workflow/gui/dialog_keys.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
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
  // Has to be set before ShowAll below, which formats the numbers with this decimal sign.
  decimal_ = QLocale().decimalPoint().at(0).toLatin1();

  auto* layout = new QVBoxLayout(this);
  auto* equation = new QHBoxLayout;
  layout->addLayout(equation);
  auto* trueEps = new QVBoxLayout;
  // Both name lists use the order 11, 22, 33, 23, 13, 12, because row i of the grid yields
  // trueNames[i] and column j multiplies fittedNames[j]. Changing the order in one place would
  // mislabel the matrix.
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
  // The index runs along the rows. Box 8 stands at row 8 / 6 = 1 and column 8 % 6 = 2, so it is
  // the share of e(33) in Eps22.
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

  // The boxes are filled before the number boxes are attached, so the initial texts cannot arrive
  // as entries of the user.
  ShowAll();
  // The first function judges whether a text can be kept, the second takes the finished entry into
  // the working copy under the guard. k is captured by value, so each box reports its own index.
  for (int k = 0; k < 36; ++k)
    new core::NumberBox(
        boxes_[k], [](const QString& text) { return TransformationMatrixModel::Keeps(text.toStdString()); },
        [this, k] { guard_.Run([&] { txtTransformationMatrix_Change(k); }); });
  connect(identity, &QPushButton::clicked, this, guard_.Slot(this, &FrmTransformationMatrix::cmdIdentityMatrix_Click));
  connect(aParameter, &QPushButton::clicked, this, guard_.Slot(this, &FrmTransformationMatrix::cmdAParameter_Click));
  connect(ok, &QPushButton::clicked, this, guard_.Slot(this, &FrmTransformationMatrix::cmdOK_Click));
  connect(cancel, &QPushButton::clicked, this, guard_.Slot(this, &FrmTransformationMatrix::cmdCancel_Click));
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
  // The text colour through the palette, which the number box's background shares.
  QPalette palette = boxes_[k]->palette();
  // A box that is no longer red gets the dialog's own text colour instead of a fixed black, which
  // keeps it readable under a dark theme. The change is made on a copy of the box's palette, so
  // its other colours survive.
  palette.setColor(QPalette::Text, model_.BoxRed(k) ? QColor(255, 0, 0) : this->palette().color(QPalette::Text));
  boxes_[k]->setPalette(palette);
}

void FrmTransformationMatrix::ShowAll() {
  for (int k = 0; k < 36; ++k) {
    boxes_[k]->setText(QString::fromStdString(model_.BoxText(k, decimal_)));
    boxes_[k]->setCursorPosition(0);  // 15 digits do not fit: the leading ones are shown
    Colour(k);
  }
}

// The model takes the text and returns what the box should show, setting beep when a sound is due.
// The box is rewritten only if that differs from what was typed, since setText would also move the
// cursor to the end. The colour is set last, from the model's new state.
void FrmTransformationMatrix::txtTransformationMatrix_Change(int Index) {
  bool beep = false;
  const std::string text = boxes_[Index]->text().toStdString();
  const std::string shown = model_.SetBox(Index, text, beep, decimal_);
  if (beep) services_.Beep();
  if (shown != text) boxes_[Index]->setText(QString::fromStdString(shown));
  Colour(Index);
}

void FrmTransformationMatrix::cmdIdentityMatrix_Click() {
  // Pending entries are settled before the matrix is replaced. If one were finished afterwards, it
  // would overwrite a component of the new matrix.
  core::NumberBox::FinishAll(this);
  model_.cmdIdentityMatrix_Click();
  ShowAll();
}

void FrmTransformationMatrix::cmdAParameter_Click() {
  // The same order as for the identity matrix: first the pending entry, then the preset, then the
  // redraw.
  core::NumberBox::FinishAll(this);
  model_.cmdAParameter_Click();
  ShowAll();
}

void FrmTransformationMatrix::cmdOK_Click() {
  // Without this step a number typed just before OK could be missing from the copy that Commit
  // stores.
  core::NumberBox::FinishAll(this);
  model_.Commit(state_);
  accept();
}

void FrmTransformationMatrix::cmdCancel_Click() { reject(); }

void FrmTransformationMatrix::reject() {
  // Has to come before the window closes: closing takes the focus from the box, and leaving a box
  // counts as finishing its entry.
  core::NumberBox::DiscardAll(this);
  QDialog::reject();
}

}  // namespace mirvo::workflow
