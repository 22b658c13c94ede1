// Number boxes that check their text once, when editing finishes, never at each key.
//
// While the user types, the text stays exactly as typed; a text the box would not accept as it
// stands is shown on a red background. Editing finishes with Enter (or the keypad's Enter), when
// the focus leaves the box, or when the dialog calls FinishEditing itself (OK, Apply and the
// buttons that read the boxes). Only then does the box's own rule run on the whole text: it
// keeps the text, replaces it (the previous value, a bound) or beeps, as that dialog decides.
//
// Enter is taken by the box: it finishes the number and does not also press the dialog's default
// button. A text set by the program (setText) is not "edited" and runs nothing here; the dialog
// runs its rule for it where it wants to.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace mirvo::core {

class NumberBox : public QObject {
  Q_OBJECT
 public:
  // Whether Text would be kept unchanged and without a beep at the finish.
  using Accepts = std::function<bool(const QString& Text)>;
  // The box's rule, run on its current text at the finish.
  using Finish = std::function<void()>;

  // Attaches to Edit (and becomes its child, so it lives as long as the box).
  NumberBox(QLineEdit* Edit, Accepts Check, Finish Done);

  // Runs the rule when the text was edited since the last finish; true when it ran.
  bool FinishEditing();
  // The text was edited and its rule has not run since.
  bool Pending() const { return pending_; }
  // The text is shown as one the rule would not accept.
  bool ShownInvalid() const { return invalid_; }
  QLineEdit* Edit() const { return edit_; }

  // The number box of Edit, or nullptr.
  static NumberBox* Of(const QLineEdit* Edit);
  // Finishes every number box inside Window whose text is pending, in the order of creation.
  static void FinishAll(const QWidget* Window);
  // Drops what was typed into the boxes inside Window without running their rules (Cancel):
  // closing the window then neither beeps nor stores anything.
  static void DiscardAll(const QWidget* Window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowValidity();

  QLineEdit* edit_;
  Accepts accepts_;
  Finish done_;
  bool pending_ = false;
  bool invalid_ = false;
  bool finishing_ = false;
  QColor normalBackground_;
};

}  // namespace mirvo::core
