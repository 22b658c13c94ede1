/*
 * Walks the widgets of each visible window, asks the style how much room their texts get, and
 * turns the answers into tab-separated lines. A timer drives the dump: Tick has WindowDumpText
 * build a window's text from InspectWindow, which collects the texts of each control through
 * TextsOf. Write then passes on only what differs from the last text for that file. The
 * QApplication must exist before the dump is started, since the dumper becomes its child and its
 * timer needs the event loop.
 */
#include "app/window_measures.h"

#include "common/atomic_file.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>

namespace mirvo {

namespace {

// The text as drawn: "&" marks a mnemonic and is not drawn, "&&" is one "&".
QString Drawn(QString text) {
  // The pairs are parked as U+0001 before the single marks go, or they would be removed too: "Save
  // && E&xit" becomes "Save & Exit".
  text.replace("&&", QChar(0x1));
  text.remove('&');
  text.replace(QChar(0x1), "&");
  return text;
}

// The widest line of a drawn text without the blanks at its ends, which show nothing.
int Needed(const QFontMetrics& metrics, const QString& drawn) {
  // Starting at 0 makes an empty text need no width.
  int widest = 0;
  for (const QString& line : drawn.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line.trimmed()));
  return widest;
}

ShownText Measured(const QWidget* w, const QString& text, int room) {
  const QString drawn = Drawn(text);
  return {drawn, Needed(QFontMetrics(w->font()), drawn), room};
}

// The room the style gives a button's caption (push button, check box, option button).
int ButtonRoom(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  // A button that is neither a check box nor an option button is measured as a push button.
  const QStyle::SubElement contents = qobject_cast<QCheckBox*>(button)      ? QStyle::SE_CheckBoxContents
                                      : qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
                                                                            : QStyle::SE_PushButtonContents;
  int room = button->style()->subElementRect(contents, &option, button).width();
  // A push button's contents rectangle also holds the icon, so the icon's width and a gap of 4
  // pixels come off: a 16-pixel icon leaves the caption 20 pixels less.
  if (!button->icon().isNull() && qobject_cast<QPushButton*>(button)) room -= button->iconSize().width() + 4;
  return room;
}

// The first matching type decides how the room is found; a widget of none of these types, or one
// without text, gives an empty list.
std::vector<ShownText> TextsOf(QWidget* w) {
  std::vector<ShownText> texts;
  QStyle* style = w->style();
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (!label->text().trimmed().isEmpty() && !label->wordWrap() && !Qt::mightBeRichText(label->text()))
      texts.push_back(Measured(w, label->text(), label->contentsRect().width() - 2 * label->margin()));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (!button->text().trimmed().isEmpty()) texts.push_back(Measured(w, button->text(), ButtonRoom(button)));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // The frame, the line edit's own margin of 2 pixels on each side, then its text margins.
    if (!edit->text().isEmpty() && !edit->objectName().startsWith("qt_")) {
      // An edit 100 pixels wide with a 1-pixel frame and no text margins has 100 - 2 - 4 = 94
      // pixels of room.
      const int frame = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
      const QMargins margins = edit->textMargins();
      ShownText t = Measured(w, edit->text(), edit->width() - 2 * frame - 4 - margins.left() - margins.right());
      t.text = edit->text();  // a box shows "&" as it is
      // Measured trimmed the ends and dropped the "&" marks; here the raw text is measured again,
      // so blanks at the ends count. Only the room is kept from Measured.
      t.needed = QFontMetrics(w->font()).horizontalAdvance(edit->text());
      texts.push_back(t);
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (!combo->currentText().isEmpty()) {
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.editable = combo->isEditable();
      option.currentText = combo->currentText();
      option.subControls = QStyle::SC_All;
      // The style takes the frame and the arrow off the width; what remains for the text depends
      // on the fields set above, so they must be filled first.
      const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      texts.push_back(Measured(w, combo->currentText(), field.width()));
    }
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    if (!box->title().trimmed().isEmpty()) {
      QStyleOptionGroupBox option;
      option.initFrom(box);
      option.text = box->title();
      option.textAlignment = box->alignment();
      option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
      // The room ends at the box's right edge even where the label's rectangle runs past it: a
      // label at x = 9, 120 wide, in a box 100 wide gets 91.
      texts.push_back(Measured(w, box->title(), std::min(label.width(), box->width() - label.left())));
    }
  } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
    // Every tab is listed, not just the current one, each with its own width less the style's
    // horizontal padding.
    const int padding = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
    for (int i = 0; i < tabs->count(); ++i)
      texts.push_back(Measured(w, tabs->tabText(i), tabs->tabRect(i).width() - padding));
  }
  return texts;
}

// Keeps one record on one line with a fixed number of columns: a "\r\n" in the text ends up as a
// backslash and an "n".
QString Field(QString text) {
  text.replace('\t', ' ');
  text.replace('\r', "");
  text.replace('\n', "\\n");
  return text;
}

// Gives four columns in one string, so a single placeholder in the callers' formats stands for all
// of them.
QString Place(const QRect& r) { return QString("%1\t%2\t%3\t%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

QString WindowName(QWidget* window) {
  return window->objectName().isEmpty() ? QString(window->metaObject()->className()) : window->objectName();
}

// Writes Text to Path whole (through a temporary file and a rename), so the screenshot script
// reading it never sees half of it.
void WriteWhole(const QString& path, const QString& text) {
  // The view passed below points into this array, which therefore has to outlive the call.
  const QByteArray bytes = text.toUtf8();
  try {
    WriteFileAtomically(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()));
  } catch (const std::system_error&) {
    // Left out: the dump is an aid of the screenshot script, not the program's data.
  }
}

// Needs no Q_OBJECT, as it declares no signals or slots of its own: the timeout goes to a lambda,
// with this object as context so that the connection ends with it.
class UiDumper : public QObject {
 public:
  explicit UiDumper(QString folder) : QObject(qApp), folder_(std::move(folder)) {
    QDir().mkpath(folder_);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.start(500);
  }

 private:
  void Tick() {
    QString windows;
    // Counted afresh at each tick: the second visible window named "Plot" becomes "Plot_2", so the
    // two do not share a file.
    std::map<QString, int> seen;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      QString name = WindowName(window);
      if (const int n = ++seen[name]; n > 1) name += QString("_%1").arg(n);
      windows += QString("%1\t0x%2\n").arg(name).arg(window->winId(), 0, 16);
      Write(name + ".txt", WindowDumpText(window, name));
    }
    // Comes after the windows' own files, so a new name does not reach the list before its dump
    // has been through Write. Files of closed windows stay in the folder; this list tells which
    // windows are shown now.
    Write("windows.txt", windows);
  }
  void Write(const QString& file, const QString& text) {
    // A file not seen before starts with an empty entry, so an empty first text writes nothing:
    // windows.txt first appears once a window is shown.
    QString& last = written_[file];
    if (last == text) return;
    last = text;
    WriteWhole(folder_ + "/" + file, text);
  }

  QString folder_;
  QTimer timer_;
  std::map<QString, QString> written_;
};

}  // namespace

std::vector<ShownControl> InspectWindow(QWidget* Window) {
  std::vector<ShownControl> controls;
  std::map<const QWidget*, int> ids{{Window, 0}};
  // findChildren lists parents before their children, so every parent has its id already.
  for (QWidget* w : Window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    // A skipped widget gets no id, so everything below it drops out as well. The labels of an open
    // child dialog are visible themselves; it is this lookup that keeps them out of the parent
    // window's list.
    const auto parent = ids.find(w->parentWidget());
    if (parent == ids.end()) continue;  // inside a hidden or separate window
    ShownControl c;
    // The id is the position in the list plus one, which leaves 0 free for the window.
    c.id = static_cast<int>(controls.size()) + 1;
    c.parent = parent->second;
    c.name = w->objectName();
    c.className = w->metaObject()->className();
    c.place = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    c.texts = TextsOf(w);
    ids[w] = c.id;
    controls.push_back(std::move(c));
  }
  return controls;
}

QString WindowDumpText(QWidget* Window, const QString& Name) {
  // Place and title go in through one arg call, which replaces both in a single pass, so a title
  // containing "%1" is not taken for a placeholder.
  QString text =
      QString("window\t%1\t%2\t0x%3\t%4\t%5\n")
          .arg(Name, Window->metaObject()->className())
          .arg(Window->winId(), 0, 16)
          .arg(Place(QRect(Window->mapToGlobal(QPoint(0, 0)), Window->size())), Field(Window->windowTitle()));
  for (const ShownControl& c : InspectWindow(Window)) {
    text += QString("control\t%1\t%2\t%3\t%4\t%5\n").arg(c.id).arg(c.parent).arg(c.name, c.className, Place(c.place));
    for (const ShownText& t : c.texts)
      text += QString("text\t%1\t%2\t%3\t%4\n").arg(c.id).arg(t.needed).arg(t.room).arg(Field(t.text));
  }
  return text;
}

void StartUiDumpIfRequested() {
  // An unset variable and an empty one both give an empty string and start nothing.
  const QString folder = qEnvironmentVariable("MIRVO_UI_DUMP");
  if (!folder.isEmpty()) new UiDumper(folder);  // owned by the application
}

}  // namespace mirvo
