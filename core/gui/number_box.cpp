#include "core/gui/number_box.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

namespace mirvo::core {

namespace {
// The background of a text the box would not accept: a light red that keeps black text readable.
const QColor kInvalidBackground(255, 190, 190);
}  // namespace

NumberBox::NumberBox(QLineEdit* Edit, Accepts Check, Finish Done)
    : QObject(Edit), edit_(Edit), accepts_(std::move(Check)), done_(std::move(Done)) {
  setObjectName("NumberBox");
  normalBackground_ = edit_->palette().color(QPalette::Base);
  connect(edit_, &QLineEdit::textEdited, this, [this] {
    pending_ = true;
    ShowValidity();
  });
  // A text set by the program is shown as it is judged, too (a restored value clears the red).
  connect(edit_, &QLineEdit::textChanged, this, [this] { ShowValidity(); });
  connect(edit_, &QLineEdit::editingFinished, this, [this] { FinishEditing(); });
  edit_->installEventFilter(this);
}

NumberBox* NumberBox::Of(const QLineEdit* Edit) {
  return Edit == nullptr ? nullptr : Edit->findChild<NumberBox*>(QString(), Qt::FindDirectChildrenOnly);
}

void NumberBox::FinishAll(const QWidget* Window) {
  if (Window == nullptr) return;
  for (NumberBox* box : Window->findChildren<NumberBox*>()) box->FinishEditing();
}

void NumberBox::DiscardAll(const QWidget* Window) {
  if (Window == nullptr) return;
  for (NumberBox* box : Window->findChildren<NumberBox*>()) box->pending_ = false;
}

bool NumberBox::FinishEditing() {
  // The rule may show a message box, which takes the focus and finishes the box once more.
  if (!pending_ || finishing_) return false;
  finishing_ = true;
  pending_ = false;
  if (done_) done_();
  finishing_ = false;
  ShowValidity();
  return true;
}

bool NumberBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      FinishEditing();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void NumberBox::ShowValidity() {
  const bool invalid = accepts_ && !accepts_(edit_->text());
  if (invalid == invalid_) return;
  invalid_ = invalid;
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Base, invalid ? kInvalidBackground : normalBackground_);
  edit_->setPalette(palette);
}

}  // namespace mirvo::core
