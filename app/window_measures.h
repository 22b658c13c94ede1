// What a look at the program's windows measures: every shown control's place on the screen, its
// texts, the width each text needs in the control's font and the room the control gives it; and
// the dump of those measures that the screenshot script (scripts/screenshots) reads from the real
// program under Xvfb, written only while the environment variable MIRVO_UI_DUMP names a folder.
//
// Places are screen pixels (the window's own coordinates mapped to the screen), so the script
// can click a control by its object name and cut a window out of a screenshot.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

class QWidget;

namespace mirvo {

// One text shown by a control: a caption, a label, a box's content, a frame title or a tab.
struct ShownText {
  QString text;    // as drawn: "&" mnemonics removed, one line per "\n"
  int needed = 0;  // pixels, the widest line without its trailing blanks
  int room = 0;    // pixels the control's style leaves for it
};

// One shown control of a window, in the window's child order.
struct ShownControl {
  int id = 0;      // 1, 2, ... in this list
  int parent = 0;  // the id of the parent control, 0 for the window itself
  QString name;    // object name (may be empty)
  QString className;
  QRect place;  // on the screen
  std::vector<ShownText> texts;
};

// The shown controls of Window (its visible descendants) with their texts. Labels that wrap or
// hold rich text have no measured text (their room is their height, not a line).
std::vector<ShownControl> InspectWindow(QWidget* Window);

// The dump for the screenshot script, when MIRVO_UI_DUMP names a folder (created when missing):
// twice a second, for every shown window, "<folder>/<name>.txt" (name: the window's object name,
// else its class) rewritten when its content changed, and "<folder>/windows.txt" listing the
// shown windows. Each file is written to a temporary name and renamed, so a reader never sees
// half a file. The format is the tab-separated lines of WindowDumpText. Does nothing without the
// variable.
void StartUiDumpIfRequested();

// The dump of one window: a line "window, name, class, X window id, x, y, width, height, title",
// then per shown control "control, id, parent id, name, class, x, y, width, height" followed by
// its texts as "text, id, needed, room, text". Fields are separated by tabs; tabs and line
// breaks inside a text are written as blanks and "\n".
QString WindowDumpText(QWidget* Window, const QString& Name);

}  // namespace mirvo
