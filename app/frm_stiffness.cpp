/*
 * Shows a 6 by 6 tensor as a grid of text boxes and edits it in model_, which is built from the
 * program state's tensor. Only boxes on or above the diagonal take input. A finished edit passes
 * through model_, which decides the text to show, and then refreshes the mirror box below the
 * diagonal. The program state is written only when OK commits model_; Cancel leaves without a
 * commit.
 */
#include "app/frm_stiffness.h"

#include "core/gui/number_box.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace mirvo {

FrmStiffness::FrmStiffness(ProgramState& State, PlatformServices& Services, QWidget* parent)
    : QDialog(parent), state_(State), services_(Services), model_(State.StiffnessTensor) {
  setObjectName("frmStiffness");
  setWindowTitle("Stiffness tensor");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  decimal_ = QLocale().decimalPoint().at(0).toLatin1();
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int k = 0; k < 36; ++k) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString("txtStiffnessTensor_%1").arg(k));
    box->setToolTip("A component of the stiffness tensor");
    box->setFixedWidth(80);
    // Row is k / 6 and column k % 6: box 8 (row 1, column 2) is enabled, its mirror 13 (row 2,
    // column 1) is not.
    box->setEnabled(k % 6 >= k / 6);  // below the diagonal only mirrors
    grid->addWidget(box, k / 6, k % 6);
    boxes_[k] = box;
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdCancel");
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, guard_.Slot(this, &FrmStiffness::cmdOK_Click));
  connect(cancel, &QPushButton::clicked, this, guard_.Slot(this, &FrmStiffness::cmdCancel_Click));

  // Loading: every box shows its entry. An edited box is checked when editing finishes.
  for (int k = 0; k < 36; ++k) Show(k, model_.BoxText(k, decimal_));
  for (int k = 0; k < 36; ++k) {
    if (k % 6 < k / 6) continue;  // the lower triangle only mirrors
    new core::NumberBox(
        boxes_[k],
        [this, k](const QString& text) {
          // Tried on a copy, so judging unfinished text leaves model_ unchanged. Text passes only
          // if SetBox returns it as typed and without a beep.
          StiffnessModel trial = model_;
          bool beep = false;
          const std::string typed = text.toStdString();
          return trial.SetBox(k, typed, beep, decimal_) == typed && !beep;
        },
        [this, k] { guard_.Run([&] { txtStiffnessTensor_Change(k); }); });
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Sizes the dialog to its layout first, since the centring below needs the final width and
    // height.
    adjustSize();
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

void FrmStiffness::txtStiffnessTensor_Change(int Index) {
  const int r = Index / 6;
  const int c = Index % 6;
  if (c < r) return;
  bool beep = false;
  const std::string text = boxes_[Index]->text().toStdString();
  const std::string shown = model_.SetBox(Index, text, beep, decimal_);
  if (beep) services_.Beep();
  if (shown != text) Show(Index, shown);
  // The mirror swaps row and column: an edit in box 8 refreshes box 2 * 6 + 1 = 13. Diagonal boxes
  // have none.
  if (r != c) Show(c * 6 + r, model_.BoxText(c * 6 + r, decimal_));
}

// A value wider than its box is shown from its first digit, not scrolled to its last.
void FrmStiffness::Show(int Index, const std::string& Text) {
  boxes_[Index]->setText(QString::fromStdString(Text));
  boxes_[Index]->setCursorPosition(0);
}

void FrmStiffness::cmdOK_Click() {
  // Must come before Commit, because typed text reaches model_ only once its editing is finished.
  // If Commit returns false, the dialog stays open.
  core::NumberBox::FinishAll(this);
  if (model_.Commit(state_, services_)) accept();
}

void FrmStiffness::cmdCancel_Click() { reject(); }

// Esc and the close box also arrive here through QDialog, so they drop unfinished text just as
// Cancel does.
void FrmStiffness::reject() {
  core::NumberBox::DiscardAll(this);
  QDialog::reject();
}

}  // namespace mirvo
