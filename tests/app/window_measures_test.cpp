// The program's measures of a window for the screenshot script, offscreen: which controls are
// listed (shown ones, each under its parent), where they are on the screen, the width each text
// needs in the control's font against the room its style gives it, and the dump's lines.
#include "app/window_measures.h"

#include "tests/app/gui_support.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace mirvo {
namespace {

// The result points into the vector passed in, so it is valid only while that vector lives
// unchanged. With no control of that name it is null; with several, the first is taken.
const ShownControl* Find(const std::vector<ShownControl>& controls, const char* name) {
  const auto it =
      std::find_if(controls.begin(), controls.end(), [name](const ShownControl& c) { return c.name == name; });
  return it == controls.end() ? nullptr : &*it;
}

// Qt deletes child widgets with their parent, so `owned` alone holds the tree, and the raw
// pointers below it must not be deleted.
class WindowInspection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is constructed.
    test::EnsureApplication();
    owned = std::make_unique<QWidget>();
    window = owned.get();
    window->setObjectName("frmSample");
    window->setWindowTitle("Sample window");
    window->setGeometry(300, 200, 400, 200);
    frame = new QGroupBox("Frame", window);
    frame->setGeometry(10, 10, 300, 150);
    narrow = new QPushButton("A caption far too long for its button", frame);
    narrow->setObjectName("cmdNarrow");
    narrow->setGeometry(10, 30, 60, 24);
    roomy = new QLabel("Save &data", frame);
    roomy->setObjectName("lblRoomy");
    roomy->setGeometry(10, 70, 200, 20);
    // Only this frame is hidden, never the button in it, so leaving the button out depends on its
    // parent's state.
    auto* hidden = new QGroupBox(window);
    hidden->setGeometry(320, 10, 60, 60);
    auto* inside = new QPushButton("Hidden", hidden);
    inside->setObjectName("cmdInsideHidden");
    hidden->hide();
    window->show();
    // Delivers the events queued by show(), so measuring starts from a settled window.
    QApplication::processEvents();
  }
  std::unique_ptr<QWidget> owned;
  QWidget* window = nullptr;
  QGroupBox* frame = nullptr;
  QPushButton* narrow = nullptr;
  QLabel* roomy = nullptr;
};

TEST_F(WindowInspection, ListsShownControlsUnderTheirParentsWithTheirScreenPlaceAndTextWidths) {
  const std::vector<ShownControl> controls = InspectWindow(window);
  EXPECT_EQ(Find(controls, "cmdInsideHidden"), nullptr) << "a control of a hidden frame is listed";
  // The frames have no object name, so the class name finds the box; the hidden frame must stay
  // unlisted for the match to be unique.
  const ShownControl* box = nullptr;
  for (const ShownControl& c : controls)
    if (c.className == "QGroupBox") box = &c;
  const ShownControl* button = Find(controls, "cmdNarrow");
  const ShownControl* label = Find(controls, "lblRoomy");
  ASSERT_TRUE(box && button && label);
  EXPECT_EQ(box->parent, 0);
  EXPECT_EQ(button->parent, box->id);
  EXPECT_EQ(label->parent, box->id);
  EXPECT_EQ(button->place, QRect(narrow->mapToGlobal(QPoint(0, 0)), QSize(60, 24)));
  // Subtracting the two screen corners cancels the window's own position, leaving the 10, 30 given
  // to the button inside its frame.
  EXPECT_EQ(button->place.topLeft() - box->place.topLeft(), QPoint(10, 30));

  ASSERT_EQ(button->texts.size(), 1u);
  EXPECT_GT(button->texts[0].needed, button->texts[0].room) << "the cut caption passes";
  // The button's style keeps part of its 60 pixels for itself, whereas the label below has its
  // full 200 for text.
  EXPECT_LT(button->texts[0].room, 60);
  ASSERT_EQ(label->texts.size(), 1u);
  EXPECT_EQ(label->texts[0].text, "Save data") << "the mnemonic's & is not drawn";
  EXPECT_EQ(label->texts[0].needed, QFontMetrics(roomy->font()).horizontalAdvance("Save data"));
  EXPECT_LE(label->texts[0].needed, label->texts[0].room);
  EXPECT_EQ(label->texts[0].room, 200);
}

TEST_F(WindowInspection, TheDumpHasTheWindowLineThenOneLinePerControlAndText) {
  // Skipping empty parts keeps a closing line break from counting as a line in the total below.
  const QStringList lines = WindowDumpText(window, "frmSample").split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QStringList head = lines[0].split('\t');
  // The fields are read by index from here on, so a wrong count must end the test first.
  ASSERT_EQ(head.size(), 9);
  EXPECT_EQ(head[0], "window");
  EXPECT_EQ(head[1], "frmSample");
  EXPECT_EQ(head[3], QString("0x%1").arg(window->winId(), 0, 16));
  EXPECT_EQ(head.mid(4, 4), (QStringList{QString::number(window->mapToGlobal(QPoint(0, 0)).x()),
                                         QString::number(window->mapToGlobal(QPoint(0, 0)).y()), "400", "200"}));
  EXPECT_EQ(head[8], "Sample window");
  const std::vector<ShownControl> controls = InspectWindow(window);
  std::size_t texts = 0;
  for (const ShownControl& c : controls) texts += c.texts.size();
  // One line for the window, one for each control and one for each text.
  EXPECT_EQ(static_cast<std::size_t>(lines.size()), 1 + controls.size() + texts);
  EXPECT_TRUE(lines.contains(QString("text\t%1\t%2\t200\tSave data")
                                 .arg(Find(controls, "lblRoomy")->id)
                                 .arg(QFontMetrics(roomy->font()).horizontalAdvance("Save data"))));
}

// With MIRVO_UI_DUMP set, every shown window's dump and the window list land in that folder as
// whole files, and no temporary file stays beside them.
TEST_F(WindowInspection, TheDumpFolderGetsEachShownWindowWholeAndNoTemporaryFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // This subfolder does not exist yet, so the dump has to create it.
  const QString dump = folder.filePath("dump");
  qputenv("MIRVO_UI_DUMP", QFile::encodeName(dump));
  StartUiDumpIfRequested();
  // Waiting runs the event loop, for at most 10 seconds. The window's own file is opened next
  // without another wait, so the list has to be written last.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dump + "/windows.txt"); }, 10000));
  QFile list(dump + "/windows.txt");
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(list.readAll()), QString("frmSample\t0x%1\n").arg(window->winId(), 0, 16));
  QFile sample(dump + "/frmSample.txt");
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(sample.readAll()), WindowDumpText(window, "frmSample"));
  // Hidden files are included so that a leftover temporary with a leading dot would show;
  // entryList sorts by name, which fixes the order compared.
  EXPECT_EQ(QDir(dump).entryList(QDir::Files | QDir::Hidden), (QStringList{"frmSample.txt", "windows.txt"}));
}

}  // namespace
}  // namespace mirvo
