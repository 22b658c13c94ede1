// Profile matching in the composed program under the offscreen platform: the menu item and the
// window height, the tool frame's buttons, and the popup opened by a right press on a marker,
// moved by the wheel and closed by the release.
#include "profiles/gui/profile_matching_binding.h"

#include "app/form1.h"
#include "workspace/gui/form_pattern.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/profiles/profile_fixtures.h"
#include "workspace/marked_lines.h"
#include "workspace/gui/pattern_window_binding.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace mirvo::profiles {
namespace {

namespace fs = std::filesystem;

// Index v of the colour table is grey v, so a sample of 90 is stored as index 90 and shown as grey
// 90; samples must lie within 0 to 255. The assertion at the end returns only from this helper: a
// failed save marks the test as failed, but SetUp goes on.
void WriteGreyBitmap(const fs::path& path, const test::Picture& p) {
  QImage image(p.Width, p.Height, QImage::Format_Indexed8);
  QList<QRgb> grey;
  for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
  image.setColorTable(grey);
  // The picture is stored row by row, so the sample at (x, y) is element y * Width + x.
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      image.setPixel(x, y, static_cast<uint>(p.Grey[static_cast<std::size_t>(y) * p.Width + x]));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

class ProfileMatchingGuiTest : public mirvo::test::ProgramGuiTest {
 protected:
  // The base SetUp has to run first, because the folder, state, root and form used below come from
  // it. The geometry is that of the synthetic patterns, so distances measured later against their
  // cones agree with the marks.
  void SetUp() override {
    ProgramGuiTest::SetUp();
    const test::TwoPatterns& p = test::FourEllipsesMovedOutwards();
    WriteGreyBitmap(Folder() / "ref.bmp", p.reference);
    WriteGreyBitmap(Folder() / "moved.bmp", p.shifted);
    state->PixelSize = p.geometry.PixelSize;
    state->CameraLength = p.geometry.CameraLength;
    state->PatternCenter = p.geometry.PatternCenter;

    workspace = &root->Workspace();
    profiles = &root->Profiles();
    canvas = form->Pattern()->picCanvas();
    // The project path is passed in quotes and names a file that this fixture never writes.
    // Messages left by the start are dropped, so each test counts its own from zero.
    ASSERT_TRUE(form->Form_Load({"\"" + (Folder() / "none.mcpr").string() + "\""}, Folder().string()));
    services.messages.clear();
  }
  // The answer is queued before the trigger, because trigger() runs the connected handler before
  // it returns and the file dialog takes its answer from this queue.
  void OpenPattern(const char* name) {
    services.openAnswers.push_back({(Folder() / name).string()});
    form->findChild<QAction*>("mnuFileOpen")->trigger();
  }
  // Marks the four ellipses directly in the state instead of by mouse clicks. AddMarkingDisk takes
  // line and point numbers from 1, while the count arrays are indexed from 0. The counts must be
  // set as well, since they decide which disks belong to a line.
  void PutPoints() {
    const auto& lines = test::FourEllipsesMovedOutwards().points;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (std::size_t j = 0; j < lines[i].size(); ++j)
        AddMarkingDisk(*state, static_cast<int>(i) + 1, static_cast<int>(j) + 1, lines[i][j].X, lines[i][j].Y,
                       &workspace->Workspace().Canvas());
      state->LinePointCount[i] = static_cast<int>(lines[i].size());
    }
    state->CurrentLineCount = static_cast<int>(lines.size());
    state->LastLineClosed = true;
    workspace->Workspace().CanvasRedrawAll();
  }
  QWidget* Widget(const char* name) { return workspace->Controls().FindWidget(name); }
  // Sends one wheel event with the right button reported as held, as it is while the popup is
  // open. A delta of 120 is one notch of an ordinary wheel. sendEvent delivers before it returns,
  // so the event can live on the stack.
  void Wheel(QPoint local, int delta) {
    const QPointF global = canvas->mapToGlobal(QPointF(local));
    QWheelEvent e(QPointF(local), global, QPoint(), QPoint(0, delta), Qt::RightButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &e);
  }

  PatternWindowBinding* workspace = nullptr;
  ProfileMatchingBinding* profiles = nullptr;
  QWidget* canvas = nullptr;
};

TEST_F(ProfileMatchingGuiTest, TheMenuItemTogglesTheFrameAndTheWindowHeight) {
  QAction* menu = form->findChild<QAction*>("mnuRelativeStrain");
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->isEnabled());
  OpenPattern("ref.bmp");
  ASSERT_TRUE(menu->isEnabled());
  QWidget* frame = Widget("frmGetProfiles");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isHidden());
  const int height = form->height();
  EXPECT_EQ(height, kMainWindowHeight);
  menu->trigger();
  EXPECT_FALSE(frame->isHidden());
  EXPECT_TRUE(frame->isEnabled());
  EXPECT_TRUE(menu->isChecked());
  EXPECT_EQ(form->height(), kMainWindowProfileHeight);
  // The frame's tools by their control names, with their captions and tooltips.
  EXPECT_EQ(qobject_cast<QPushButton*>(Widget("cmdGetProfilesLoad"))->text(), "Load");
  EXPECT_EQ(qobject_cast<QPushButton*>(Widget("cmdProfileStepSize"))->text(), "5");
  EXPECT_EQ(Widget("cmdGetProfilesMarkers")->toolTip(),
            "Determines locations of marking points based on the simulated pattern");
  EXPECT_TRUE(qobject_cast<QRadioButton*>(Widget("optProfileFit_0"))->isChecked());
  // No profiles are loaded yet, so fitting is disabled, while the step size can already be set.
  EXPECT_FALSE(Widget("cmdProfileFit")->isEnabled());
  EXPECT_FALSE(Widget("chkProfileShowCC")->isEnabled());
  EXPECT_TRUE(Widget("cmdProfileStepSize")->isEnabled());
  // The step size follows the pressed mouse button.
  QTest::mousePress(Widget("cmdProfileStepSize"), Qt::RightButton);
  QTest::mouseRelease(Widget("cmdProfileStepSize"), Qt::RightButton);
  EXPECT_EQ(qobject_cast<QPushButton*>(Widget("cmdProfileStepSize"))->text(), "4");
  menu->trigger();
  EXPECT_TRUE(frame->isHidden());
  EXPECT_FALSE(menu->isChecked());
  EXPECT_EQ(form->height(), kMainWindowHeight);
}

TEST_F(ProfileMatchingGuiTest, ARightPressOnAMarkerShowsThePopupAndTheReleaseMovesThePoint) {
  OpenPattern("ref.bmp");
  PutPoints();
  QWidget* popup = Widget("picProfile");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isHidden());
  // A reference to the slot, so the reads after the release give the moved position; the old one
  // is copied into "before".
  const auto& disk = state->LineDisks[0][3];
  const PointF before{disk->XCenter(), disk->YCenter()};
  // The press needs a whole pixel, so it lands up to half a pixel from the centre on each axis and
  // must still find the marker.
  const QPoint at(static_cast<int>(std::lround(before.X)), static_cast<int>(std::lround(before.Y)));
  QTest::mousePress(canvas, Qt::RightButton, {}, at);
  ASSERT_FALSE(popup->isHidden());
  const PopupPlace place = PopupPlacement(static_cast<float>(at.x()), static_cast<float>(at.y()), 512, 512);
  EXPECT_EQ(popup->pos(), QPoint(place.Left, place.Top));
  EXPECT_EQ(popup->size(), QSize(kPopupSize, kPopupSize));
  // The segment runs from (s[0], s[1]) to (s[2], s[3]), and m is its unit direction turned by a
  // right angle. A segment from (0, 0) to (20, 0) has L = 20 and gives m = (0, -1).
  const ProfileSegment s = state->ProfileSegment;
  const float L = SegmentLength(s);
  const PointF m{(s[3] - s[1]) / L, -(s[2] - s[0]) / L};

  // Each notch moves the marker by one sample, so five notches take it from its start at 100 to
  // 105.
  for (int k = 0; k < 5; ++k) Wheel(at, 120);
  EXPECT_FLOAT_EQ(state->ProfileOffset, 105);
  // The marker as the user sees it, in the marking colour at x = 105.
  const QColor marker = profiles->PopupImage().Image().pixelColor(105, 5);
  EXPECT_EQ(marker, core::ToQColor(state->ColorMarking));
  EXPECT_EQ(profiles->PopupImage().Image().pixelColor(150, 100), core::ToQColor(kPopupBackground));

  QTest::mouseRelease(canvas, Qt::RightButton, {}, at);
  EXPECT_TRUE(popup->isHidden());
  // One sample is a tenth of a pixel, so an offset of 105 moves the point by (105 - 100) / 10 =
  // 0.5 pixel along m.
  EXPECT_NEAR(disk->XCenter() - before.X, 0.5 * m.X, 1e-4);
  EXPECT_NEAR(disk->YCenter() - before.Y, 0.5 * m.Y, 1e-4);
}

TEST_F(ProfileMatchingGuiTest, SaveOnOnePatternLoadOnTheOtherAndFitWithTheButtons) {
  OpenPattern("ref.bmp");
  form->findChild<QAction*>("mnuRelativeStrain")->trigger();
  PutPoints();
  QTest::mouseClick(Widget("cmdGetProfilesSave"), Qt::LeftButton);
  ASSERT_TRUE(fs::exists(Folder() / "ref_Profiles.txt"));
  // The points are not saved with "Save data": opening the other pattern asks first.
  services.messageAnswers.push_back(MessageAnswer::Yes);
  OpenPattern("moved.bmp");
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNo);
  // Cleared so that the last check of the test covers just the load and the fit.
  services.messages.clear();
  EXPECT_EQ(state->CurrentLineCount, 0);  // a new pattern list starts without marks
  services.openAnswers.push_back({(Folder() / "ref_Profiles.txt").string()});
  QTest::mouseClick(Widget("cmdGetProfilesLoad"), Qt::LeftButton);
  ASSERT_TRUE(state->ProfilesLoaded);
  EXPECT_EQ(qobject_cast<QPushButton*>(Widget("cmdGetProfilesLoad"))->text(), "UnLd");
  ASSERT_TRUE(Widget("cmdProfileFit")->isEnabled());
  qobject_cast<QRadioButton*>(Widget("optProfileFit_1"))->setChecked(true);  // golden section
  QTest::mousePress(Widget("cmdProfileFit"), Qt::LeftButton);
  QTest::mouseRelease(Widget("cmdProfileFit"), Qt::LeftButton);
  const test::TwoPatterns& p = test::FourEllipsesMovedOutwards();
  for (int i = 0; i < state->CurrentLineCount; ++i)
    for (int j = 0; j < state->LinePointCount[i]; ++j) {
      const auto& d = state->LineDisks[i][j];
      // The distance is measured from the traces of the first pattern, so a point that has
      // followed its trace outwards lies 1.2 pixels from the old one.
      EXPECT_NEAR(test::SignedTraceDistance(p.cones[i], d->XCenter(), d->YCenter(), p.geometry), 1.2,
                  test::kWithinOneSample);
    }
  // stod throws on a caption such as "( 1, 2)", so this also fails if the label still shows
  // coordinates instead of the average.
  EXPECT_GT(std::stod(workspace->Controls().Caption(Control::lblCoordinates)), 0.95);
  // The streamed text is evaluated only when the expectation fails, so back() is not called on an
  // empty list.
  EXPECT_TRUE(services.messages.empty()) << services.messages.back().text;
}

// The right button on "Fit" fits and then erases: every point matches its moved trace, but a
// line saved with only 4 points goes, through the editor's deletion, with its points counted.
TEST_F(ProfileMatchingGuiTest, TheRightButtonOnFitErasesALineLeftWithFourPoints) {
  OpenPattern("ref.bmp");
  form->findChild<QAction*>("mnuRelativeStrain")->trigger();
  PutPoints();
  state->LinePointCount[1] = 4;
  const int lastLinePoints = state->LinePointCount[3];
  QTest::mouseClick(Widget("cmdGetProfilesSave"), Qt::LeftButton);
  services.messageAnswers.push_back(MessageAnswer::Yes);  // the unsaved points may go
  OpenPattern("moved.bmp");
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNo);
  services.messages.clear();
  services.openAnswers.push_back({(Folder() / "ref_Profiles.txt").string()});
  QTest::mouseClick(Widget("cmdGetProfilesLoad"), Qt::LeftButton);
  ASSERT_TRUE(state->ProfilesLoaded);
  QTest::mousePress(Widget("cmdProfileFit"), Qt::RightButton);
  QTest::mouseRelease(Widget("cmdProfileFit"), Qt::RightButton);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "The number of erased disks/conics is 4/1.");
  EXPECT_EQ(services.messages[0].title, "MirvoCalc message!");
  ASSERT_EQ(state->CurrentLineCount, 3);
  EXPECT_EQ(state->LinePointCount[1], lastLinePoints);  // the last line took the freed slot
  // Erasing also unloads the profiles, which shows in the button's caption and in the disabled
  // fit.
  EXPECT_EQ(qobject_cast<QPushButton*>(Widget("cmdGetProfilesLoad"))->text(), "Load");
  EXPECT_FALSE(Widget("cmdProfileFit")->isEnabled());
}

}  // namespace
}  // namespace mirvo::profiles
