// The Qt platform services: message boxes map their buttons and answers (answered here by a
// timer, never by waiting), cursor files load with their hot spot, the font check measures.
#include "app/qt_platform_services.h"

#include "tests/support/case_name.h"
#include "tests/support/message_buttons_name.h"
#include "tests/support/test_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mirvo {
namespace {

class QtWidgetsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_platform_gui_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

struct BoxCase {
  MessageButtons buttons;
  QMessageBox::StandardButton press;  // NoButton: the box is closed with Esc
  MessageAnswer expected;
};

class QtMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(QtMessageBox, GivesTheAnswerOfThePressedButton) {
  QtPlatformServices services;
  QString seenTitle;
  QString seenText;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  const BoxCase c = GetParam();
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenIcon = box->icon();
    if (c.press == QMessageBox::NoButton) {
      box->reject();
    } else {
      box->button(c.press)->click();
    }
  });
  const MessageAnswer answer = services.ShowMessage({"", "  Exit program ?", c.buttons, MessageIcon::Question});
  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(seenTitle, "MirvoCalc");  // no title of its own
  EXPECT_EQ(seenText, "  Exit program ?");
  EXPECT_EQ(seenIcon, QMessageBox::Question);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, QtMessageBox,
    ::testing::Values(BoxCase{MessageButtons::YesNo, QMessageBox::Yes, MessageAnswer::Yes},
                      BoxCase{MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No},
                      BoxCase{MessageButtons::YesNo, QMessageBox::NoButton, MessageAnswer::No},
                      BoxCase{MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
                      BoxCase{MessageButtons::OkCancel, QMessageBox::NoButton, MessageAnswer::Cancel},
                      BoxCase{MessageButtons::RetryCancel, QMessageBox::Retry, MessageAnswer::Retry}),
    [](const auto& info) { return std::to_string(info.index) + "_" + test::ButtonsName(info.param.buttons); });

// The question before a save replaces a file, as the save dialog asks it: a warning, and Enter
// answers No, so nothing is replaced by a key pressed in haste.
class QtReplaceQuestion : public test::TempFolderTest {};

TEST_F(QtReplaceQuestion, IsAWarningWhoseEnterAnswersNo) {
  test::WriteFile(Folder() / "Sample_1.bmp", "BM");
  QtPlatformServices services;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  QString seenTitle, seenText;
  bool noIsDefault = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenIcon = box->icon();
    seenTitle = box->windowTitle();
    seenText = box->text();
    noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_FALSE(MayReplaceFile(services, (Folder() / "Sample_1.bmp").string(), (Folder() / "Sample_1").string(),
                              "Save pattern as"));
  EXPECT_EQ(seenIcon, QMessageBox::Warning);
  EXPECT_EQ(seenTitle, "Save pattern as");
  EXPECT_EQ(seenText, "Sample_1.bmp already exists.\nDo you want to replace it?");
  EXPECT_TRUE(noIsDefault);
}

// A 32 × 32 cursor file with a 32-bit image and the given hot spot.
std::string CursorFile(int hotX, int hotY) {
  std::string bytes;
  const auto u16 = [&bytes](int v) {
    bytes += char(v & 0xFF);
    bytes += char((v >> 8) & 0xFF);
  };
  const auto u32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xFF);
  };
  const int pixels = 32 * 32 * 4;
  const int mask = 32 * 4;
  u16(0);
  u16(2);
  u16(1);  // ICONDIR: cursor, one image
  bytes += char(32);
  bytes += char(32);
  bytes += char(0);
  bytes += char(0);
  u16(hotX);
  u16(hotY);
  u32(40 + pixels + mask);
  u32(22);  // size and offset of the image
  u32(40);
  u32(32);
  u32(64);
  u16(1);
  u16(32);  // BITMAPINFOHEADER, height doubled
  u32(0);
  u32(pixels + mask);
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  for (int i = 0; i < 32 * 32; ++i) u32(i % 3 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
  bytes.append(mask, '\0');
  return bytes;
}

class QtCursors : public test::TempFolderTest {};

TEST_F(QtCursors, CursorFileLoadsWithItsHotSpot) {
  test::WriteFile(Folder() / "move.cur", CursorFile(5, 7));
  const std::string path = (Folder() / "move.cur").string();
  EXPECT_EQ(QtPlatformServices::CursorHotSpot(path), QPoint(5, 7));
  QtPlatformServices services;
  EXPECT_NE(services.LoadCursorFile(path), 0);
}

TEST_F(QtCursors, UnreadableCursorFileGivesTheDefault) {
  test::WriteFile(Folder() / "broken.cur", "not a cursor");
  QtPlatformServices services;
  EXPECT_EQ(services.LoadCursorFile((Folder() / "broken.cur").string()), 0);
  EXPECT_EQ(services.LoadCursorFile((Folder() / "absent.cur").string()), 0);
}

TEST(QtFontCheck, StandardScreenHasSixteenPixelText) {
  // The offscreen screen reports the standard 96 DPI.
  QtPlatformServices services;
  EXPECT_EQ(services.SystemTextHeight(), 16);
}

}  // namespace
}  // namespace mirvo
