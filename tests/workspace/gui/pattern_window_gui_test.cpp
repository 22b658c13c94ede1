// The pattern workspace attached to the real main window and pattern window of the composed
// program, driven by mouse clicks, menu items and wheel events under the offscreen platform.
#include "workspace/gui/pattern_window_binding.h"

#include "app/form1.h"
#include "common/exchange_files.h"
#include "common/linalg.h"
#include "workspace/gui/form_pattern.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/support/refused_files.h"
#include "tests/support/run_program.h"
#include "workspace/marked_lines.h"
#include "workspace/pattern_bitmap.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

void WriteGreyBitmap(const fs::path& path, int base, int width = 512, int height = 512) {
  QImage image(width, height, QImage::Format_Indexed8);
  QList<QRgb> grey;
  for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
  image.setColorTable(grey);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, static_cast<uint>((base + x / 4 + y / 8) % 180));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

QPoint OnCircle(double degrees, double radius) {
  const double a = degrees * mirvo::la::kPi / 180;
  return QPoint(static_cast<int>(std::lround(256 + radius * std::cos(a))),
                static_cast<int>(std::lround(256 + radius * std::sin(a))));
}

class PatternWindowGuiTest : public test::ProgramGuiTest {
 protected:
  // The screen of the trials as a new user: every picture of these cases fits it.
  QSize VirtualScreen() const override { return QSize(1600, 1200); }
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();  // the reflection list "Save data" identifies the lines with
    for (const char* n : {"one.bmp", "two.bmp"}) WriteGreyBitmap(Folder() / n, n[0] == 'o' ? 5 : 70);
    binding = &root->Workspace();
    canvas = form->Pattern()->picCanvas();
    if (startNow) Start(Folder() / "none.mcpr");
  }
  // The start-up with a project on the command line (one that does not exist gives its message
  // and an empty workspace).
  void Start(const fs::path& project) {
    ASSERT_TRUE(form->Form_Load({"\"" + project.string() + "\""}, Folder().string()));
  }
  void Trigger(const char* action) {
    auto* a = form->findChild<QAction*>(action);
    ASSERT_NE(a, nullptr) << action;
    ASSERT_TRUE(a->isEnabled()) << action;
    a->trigger();
  }
  QPushButton* Button(const char* name) {
    QWidget* w = binding->Controls().FindWidget(name);
    return qobject_cast<QPushButton*>(w);
  }
  void MarkLine(const std::vector<QPoint>& points) {
    for (std::size_t k = 0; k < points.size(); ++k)
      QTest::mouseClick(canvas, k + 1 == points.size() ? Qt::RightButton : Qt::LeftButton, {}, points[k]);
  }

  bool startNow = true;
  PatternWindowBinding* binding = nullptr;
  QWidget* canvas = nullptr;
};

TEST_F(PatternWindowGuiTest, OpenMarkSaveDataSaveTheProjectAndReopenIt) {
  services.openAnswers.push_back({(Folder() / "one.bmp").string(), (Folder() / "two.bmp").string()});
  Trigger("mnuFileOpen");
  ASSERT_EQ(state->PatternList.size(), 3u);
  EXPECT_EQ(form->Pattern()->windowTitle().toStdString(),
            "Mirvo_Calc 1.2" + std::string(17, ' ') + "[ one.bmp  ]   ( 1 / 2 )");
  EXPECT_EQ(canvas->width(), 516);

  MarkLine({OnCircle(0, 100), OnCircle(110, 100), OnCircle(230, 100)});
  MarkLine({OnCircle(30, 190), OnCircle(90, 190), OnCircle(150, 190)});
  ASSERT_EQ(state->CurrentLineCount, 2);
  EXPECT_EQ(state->LinePointCount[1], 3);
  EXPECT_EQ(Button("cmdShowHide")->text(), "Hide");
  EXPECT_EQ(binding->Workspace().Canvas().Image().pixel(OnCircle(110, 100)),
            core::ToQColor(state->ColorDetected).rgb());

  // "Save data" is enabled by the indexing of the lines; here the test stands in for it.
  Button("cmdSaveCurrentPattern")->setEnabled(true);
  QTest::mouseClick(Button("cmdSaveCurrentPattern"), Qt::LeftButton);
  ASSERT_EQ(state->SavedPatterns.size(), 1u);

  QTest::mouseClick(Button("cmdPatternLeftRight_1"), Qt::LeftButton);  // next
  EXPECT_EQ(state->CurrentPatternIndex, 2);
  EXPECT_EQ(state->CurrentLineCount, 0);
  EXPECT_TRUE(Button("cmdPatternLeftRight_0")->isEnabled());
  EXPECT_FALSE(Button("cmdPatternLeftRight_1")->isEnabled());

  // The displayed second pattern has no saved data: No writes the saved pattern alone.
  services.messageAnswers.push_back(MessageAnswer::No);
  services.saveAnswers.push_back((Folder() / "study").string());
  Trigger("mnuSaveProject");
  ASSERT_TRUE(fs::exists(Folder() / "study.mcpr"));
  EXPECT_NE(services.messages.back().text.find("has no saved data"), std::string::npos)
      << services.messages.back().text;

  QTest::mouseClick(Button("cmdPatternLeftRight_0"), Qt::LeftButton);  // back: lines restored
  ASSERT_EQ(state->CurrentLineCount, 2);

  // A fresh workspace state, then the project.
  MarkLine({OnCircle(10, 60), OnCircle(100, 60), OnCircle(200, 60)});
  services.openAnswers.push_back({(Folder() / "study.mcpr").string()});
  Trigger("mnuOpenProject");
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  ASSERT_EQ(state->CurrentLineCount, 2);
  EXPECT_NEAR(state->LineDisks[0][1]->XCenter(), OnCircle(110, 100).x(), 1e-3);
  EXPECT_NEAR(state->LineDisks[1][2]->YCenter(), OnCircle(150, 190).y(), 1e-3);
  EXPECT_EQ(form->Pattern()->windowTitle().toStdString(),
            "Mirvo_Calc 1.2" + std::string(17, ' ') + "[ one.bmp  ]   ( 1 / 1 )");
  // Only the saved pattern is in the project, so it is the only one and no arrow is enabled.
  EXPECT_TRUE(Button("cmdSaveCurrentPattern")->isEnabled());
  EXPECT_FALSE(Button("cmdPatternLeftRight_1")->isEnabled());
}

// A project whose saved marks lie far beyond their picture, up to the largest positions a project
// file holds: it opens, its pattern shows with the lines drawn towards them and their cones
// fitted, and "Save data" and "Save project as" save it again.
TEST_F(PatternWindowGuiTest, APatternWithMarksFarBeyondItsPictureOpensShowsAndSavesAgain) {
  services.messages.clear();  // the project of the start, which is not there
  services.openAnswers.push_back({(Folder() / "one.bmp").string()});
  Trigger("mnuFileOpen");
  MarkLine({OnCircle(0, 100), OnCircle(110, 100), OnCircle(230, 100)});
  MarkLine({OnCircle(30, 190), OnCircle(150, 190)});
  Button("cmdSaveCurrentPattern")->setEnabled(true);  // as the indexing of the lines would
  QTest::mouseClick(Button("cmdSaveCurrentPattern"), Qt::LeftButton);
  services.saveAnswers.push_back((Folder() / "near.mcpr").string());
  Trigger("mnuSaveProject");
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  // The last point of each line moved far away by hand (detector units from the picture centre):
  // point lines are 10 blanks and two numbers, 3 of the first line and 2 of the second.
  std::string text = test::ReadFile(Folder() / "near.mcpr");
  std::vector<std::size_t> points;
  for (std::size_t at = 0; at < text.size(); at = text.find("\r\n", at) + 2)
    if (text.compare(at, 10, std::string(10, ' ')) == 0 && (std::isdigit(text[at + 10]) || text[at + 10] == '-'))
      points.push_back(at);
  ASSERT_EQ(points.size(), 5u);
  const auto move = [&text](std::size_t at, const std::string& point) {
    text.replace(at + 10, text.find("\r\n", at) - at - 10, point);
  };
  move(points[4], "-1.00000000000000E+30  1.0E+08");  // the later one first: the earlier places hold
  move(points[2], "1.000000000000000E+300  -1.79769313486231E+308");
  test::WriteFile(Folder() / "far.mcpr", text);

  services.openAnswers.push_back({(Folder() / "far.mcpr").string()});
  Trigger("mnuOpenProject");
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  ASSERT_EQ(state->CurrentLineCount, 2);
  EXPECT_EQ(state->SavedLineData.Lines(1)[0].Points.back()[0], 1e300);
  EXPECT_EQ(state->SavedLineData.Lines(1)[1].Points.back()[1], 1e8);
  EXPECT_GT(state->LineDisks[0][2]->XCenter(), 1e38f);  // held at the largest single
  const QImage shown = binding->Workspace().Canvas().Image();
  EXPECT_EQ(shown.pixel(OnCircle(110, 100)), core::ToQColor(state->ColorDetected).rgb());

  services.messageAnswers.push_back(MessageAnswer::Yes);  // "Already saved! Overwrite?"
  QTest::mouseClick(Button("cmdSaveCurrentPattern"), Qt::LeftButton);
  ASSERT_EQ(services.messages.size(), 1u);
  services.saveAnswers.push_back((Folder() / "again.mcpr").string());
  Trigger("mnuSaveProject");
  ASSERT_EQ(services.messages.size(), 1u) << services.messages.back().text;
  services.openAnswers.push_back({(Folder() / "again.mcpr").string()});
  Trigger("mnuOpenProject");
  ASSERT_EQ(services.messages.size(), 1u) << services.messages.back().text;
  EXPECT_EQ(state->CurrentLineCount, 2);
}

// Where the pattern window puts its controls for one picture size, in the window's pixels.
struct PlacedWindow {
  QSize outer;
  QRect canvas;
  int buttonsTop;
  int first, previous, pattern, next, last, clear, showHide;
};

void ExpectPlaced(FormPattern* window, const PlacedWindow& w) {
  EXPECT_EQ(window->size(), w.outer);
  EXPECT_EQ(window->picCanvas()->geometry(), w.canvas);
  const std::pair<QWidget*, int> lefts[] = {
      {window->cmdPatternLeftRight(2), w.first}, {window->cmdPatternLeftRight(0), w.previous},
      {window->cmdPattern(), w.pattern},         {window->cmdPatternLeftRight(1), w.next},
      {window->cmdPatternLeftRight(3), w.last},  {window->cmdClear(), w.clear},
      {window->cmdShowHide(), w.showHide}};
  for (auto [button, left] : lefts) EXPECT_EQ(button->x(), left) << button->objectName().toStdString();
  for (QWidget* button : {static_cast<QWidget*>(window->cmdInversion()), static_cast<QWidget*>(window->cmdColor()),
                          static_cast<QWidget*>(window->cmdPattern()), static_cast<QWidget*>(window->cmdClear()),
                          static_cast<QWidget*>(window->cmdShowHide())})
    EXPECT_EQ(button->y(), w.buttonsTop) << button->objectName().toStdString();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(window->cmdPatternLeftRight(i)->y(), w.buttonsTop) << i;
  // "I" and "C" keep their places at the row's left end; the label stands 43 pixels right of "I".
  EXPECT_EQ(window->cmdInversion()->x(), 8);
  EXPECT_EQ(window->lblCoordinates()->x(), window->cmdInversion()->x() + 43);
  EXPECT_EQ(window->lblCoordinates()->y(), window->cmdInversion()->y());
  // Every control lies inside the window, and no button overlaps the canvas or another button.
  const QRect inner = window->rect();
  std::vector<QWidget*> controls = {window->picCanvas(),  window->cmdInversion(), window->cmdColor(),
                                    window->cmdPattern(), window->cmdClear(),     window->cmdShowHide()};
  for (int i = 0; i < 4; ++i) controls.push_back(window->cmdPatternLeftRight(i));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_TRUE(inner.contains(controls[i]->geometry())) << controls[i]->objectName().toStdString();
    for (std::size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << controls[i]->objectName().toStdString() << " " << controls[j]->objectName().toStdString();
  }
}

TEST_F(PatternWindowGuiTest, TheWindowAndItsButtonsFollowThePictureSize) {
  WriteGreyBitmap(Folder() / "wide.bmp", 30, 640, 520);
  FormPattern* window = form->Pattern();
  // At start-up the window is placed as for the smallest pattern, with the main window beside it.
  const PlacedWindow for512{QSize(535, 595), QRect(8, 8, 516, 516), 532, 170, 194, 218, 314, 338, 388, 436};
  ExpectPlaced(window, for512);
  EXPECT_EQ(form->x(), window->x() + static_cast<int>(std::nearbyint(1.07 * window->width())));
  EXPECT_EQ(form->y(), window->y());

  services.openAnswers.push_back({(Folder() / "one.bmp").string(), (Folder() / "wide.bmp").string()});
  Trigger("mnuFileOpen");
  ASSERT_EQ(state->PatternSize[0], 512);
  ExpectPlaced(window, for512);
  EXPECT_TRUE(window->cmdColor()->isHidden());

  // 640 x 520: canvas 644 x 524, the row centred at 330, the outer size 9957.8 x 9043.5 twips.
  QTest::mouseClick(Button("cmdPatternLeftRight_1"), Qt::LeftButton);
  ASSERT_EQ(state->PatternSize[0], 640);
  ExpectPlaced(window, {QSize(664, 603), QRect(8, 8, 644, 524), 540, 234, 258, 282, 378, 402, 516, 564});
  // Back to the first pattern: the window shrinks again.
  QTest::mouseClick(Button("cmdPatternLeftRight_2"), Qt::LeftButton);
  ExpectPlaced(window, for512);
}

TEST_F(PatternWindowGuiTest, TheWheelWithTheRightButtonOverTheCanvasMovesTheProfileMarker) {
  services.openAnswers.push_back({(Folder() / "one.bmp").string()});
  Trigger("mnuFileOpen");
  const auto turn = [&](Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint local, int delta) {
    const QPointF global = canvas->mapToGlobal(QPointF(local));
    QWheelEvent e(QPointF(local), global, QPoint(), QPoint(0, delta), buttons, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &e);
  };
  turn(Qt::RightButton, Qt::NoModifier, {50, 50}, 120);
  EXPECT_EQ(state->ProfileWheelShift, 10);
  turn(Qt::RightButton, Qt::NoModifier, {50, 50}, -360);
  EXPECT_EQ(state->ProfileWheelShift, 0);
  turn(Qt::RightButton, Qt::ControlModifier, {50, 50}, 120);
  turn(Qt::NoButton, Qt::NoModifier, {50, 50}, 120);
  EXPECT_EQ(state->ProfileWheelShift, 0);
}

TEST_F(PatternWindowGuiTest, ShowHideReactsToTheReleasedButtonAndItsModifiers) {
  services.openAnswers.push_back({(Folder() / "one.bmp").string()});
  Trigger("mnuFileOpen");
  MarkLine({OnCircle(0, 100), OnCircle(110, 100), OnCircle(230, 100), OnCircle(300, 101)});
  QPushButton* showHide = Button("cmdShowHide");
  ASSERT_EQ(showHide->text(), "Hide");
  QTest::mouseClick(showHide, Qt::RightButton, Qt::ShiftModifier);  // hide, next font step
  EXPECT_EQ(showHide->text(), "Show");
  EXPECT_EQ(state->CanvasFontStep, 3);
  QTest::mouseClick(showHide, Qt::RightButton, Qt::ControlModifier);  // show with leave-one-out
  EXPECT_EQ(showHide->text(), "Hide");
  EXPECT_TRUE(state->ShowDeviations);
  EXPECT_TRUE(state->LeaveOneOut);
  EXPECT_EQ(form->Pattern()->lblCoordinates()->text().left(10), "L. Dev. : ");
  QTest::mouseClick(showHide, Qt::LeftButton);  // hide
  EXPECT_EQ(showHide->text(), "Show");
  EXPECT_EQ(state->CanvasFontStep, 3);
  QTest::mouseClick(showHide, Qt::LeftButton);  // show without deviations
  EXPECT_EQ(showHide->text(), "Hide");
  EXPECT_FALSE(state->ShowDeviations);
  EXPECT_FALSE(state->LeaveOneOut);
  EXPECT_FALSE(showHide->isDown());
}

TEST_F(PatternWindowGuiTest, TheShownCanvasIsThePatternWithItsMarksAndTracesAndSavesAsABitmap) {
  services.openAnswers.push_back({(Folder() / "one.bmp").string()});
  Trigger("mnuFileOpen");
  MarkLine({OnCircle(0, 120), OnCircle(120, 120), OnCircle(240, 120)});
  form->Pattern()->show();
  const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_GE(shot.width(), 512);
  const QImage picture = binding->Workspace().Picture().convertToFormat(QImage::Format_RGB32);
  // Away from the circle of radius 120 the window shows the pattern unchanged ...
  for (QPoint p : {QPoint(256, 256), QPoint(30, 30), QPoint(256, 440), QPoint(480, 60), QPoint(300, 200)})
    EXPECT_EQ(shot.pixel(p), picture.pixel(p)) << p.x() << " " << p.y();
  // ... and on it the fitted trace in the closed lines' colour, all the way round.
  const QRgb detected = core::ToQColor(state->ColorDetected).rgb();
  int hits = 0;
  for (int a = 0; a < 360; a += 15) {
    const QPoint p = OnCircle(a + 7, 120);
    bool hit = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) hit |= shot.pixel(p + QPoint(dx, dy)) == detected;
    hits += hit;
  }
  EXPECT_EQ(hits, 24);

  services.saveAnswers.push_back((Folder() / "shown.").string());
  Trigger("mnuSavePattern");
  QImage saved(QString::fromStdString((Folder() / "shown.bmp").string()));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32).pixel(OnCircle(120, 120)), detected);
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32).pixel(30, 30), picture.pixel(30, 30));
}

// Pictures larger than the screen, and a small one, on screens of several sizes: the pattern
// window stays on the screen beside the main window, every button can be reached, the canvas
// keeps its pixel scale (seen through a scroll area when it does not fit), and a click lands on
// the picture pixel under the pointer.
struct ScreenCase {
  const char* name;
  QSize screen;
  QSize picture;
  bool scrolled;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class PatternWindowOnScreen : public PatternWindowGuiTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  QSize VirtualScreen() const override { return GetParam().screen; }
};

TEST_P(PatternWindowOnScreen, FitsWithEveryButtonReachable) {
  const ScreenCase& c = GetParam();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(screen.size(), c.screen);
  WriteGreyBitmap(Folder() / "big.bmp", 40, c.picture.width(), c.picture.height());
  services.openAnswers.push_back({(Folder() / "big.bmp").string()});
  Trigger("mnuFileOpen");
  QCoreApplication::processEvents();
  FormPattern* window = form->Pattern();

  EXPECT_EQ(canvas->size(), c.picture + QSize(4, 4));  // pixel scale, as for any picture
  EXPECT_EQ(window->scrCanvas() != nullptr, c.scrolled);
  QWidget* view = window->scrCanvas() ? static_cast<QWidget*>(window->scrCanvas()) : canvas;
  // The window and the main window lie on the screen, side by side.
  EXPECT_TRUE(screen.contains(window->frameGeometry())) << c.name;
  EXPECT_TRUE(screen.contains(form->frameGeometry())) << c.name;
  EXPECT_FALSE(window->frameGeometry().intersects(form->frameGeometry()));
  // Every control lies inside the window, and none overlaps another or the view of the canvas.
  std::vector<QWidget*> controls = {view,
                                    window->lblCoordinates(),
                                    window->cmdInversion(),
                                    window->cmdColor(),
                                    window->cmdPattern(),
                                    window->cmdClear(),
                                    window->cmdShowHide()};
  for (int i = 0; i < 4; ++i) controls.push_back(window->cmdPatternLeftRight(i));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const QRect place = controls[i]->geometry();
    EXPECT_TRUE(window->rect().contains(place)) << controls[i]->objectName().toStdString();
    for (std::size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(place.intersects(controls[j]->geometry()))
          << controls[i]->objectName().toStdString() << " " << controls[j]->objectName().toStdString();
  }
  if (!c.scrolled) return;

  // Scrolled to the far corner, a click marks the picture pixel under the pointer.
  QScrollArea* area = window->scrCanvas();
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  QWidget* viewport = area->viewport();
  const QPoint at(viewport->width() - 30, viewport->height() - 20);
  const QPoint pixel = canvas->mapFrom(viewport, at);
  EXPECT_GT(pixel.x() + pixel.y(), viewport->width() + viewport->height());  // beyond the first view
  QTest::mouseMove(viewport, at);
  EXPECT_EQ(window->lblCoordinates()->text(), QString("( %1, %2)").arg(pixel.x()).arg(pixel.y()));
  ASSERT_EQ(viewport->childAt(at), canvas);  // the press goes to the canvas under the pointer
  QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->mapFrom(viewport, at));
  ASSERT_EQ(state->CurrentLineCount, 1);
  EXPECT_EQ(state->LineDisks[0][0]->XCenter(), pixel.x());
  EXPECT_EQ(state->LineDisks[0][0]->YCenter(), pixel.y());
  // The wheel scrolls the view (along the side that does not fit); with the right button held
  // it is the profile marker's.
  const bool vertical = area->verticalScrollBar()->maximum() > 0;
  QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
  const QPoint notch = vertical ? QPoint(0, 120) : QPoint(120, 0);
  const int start = bar->value();
  const QPointF local(canvas->mapFrom(viewport, at)), global(viewport->mapToGlobal(at));
  QWheelEvent up(local, global, QPoint(), notch, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas, &up);
  EXPECT_LT(bar->value(), start);
  const int scrolled = bar->value();
  QWheelEvent held(local, global, QPoint(), notch, Qt::RightButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas, &held);
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(state->ProfileWheelShift, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PatternWindowOnScreen,
    ::testing::Values(ScreenCase{"Picture1024OnScreen1600x1200", {1600, 1200}, {1024, 1024}, false},
                      ScreenCase{"Picture2048x1536OnScreen1600x1200", {1600, 1200}, {2048, 1536}, true},
                      ScreenCase{"Picture1024OnScreen800x600", {800, 600}, {1024, 1024}, true},
                      ScreenCase{"Picture640x480OnScreen800x600", {800, 600}, {640, 480}, true},
                      ScreenCase{"Picture300OnScreen1600x1200", {1600, 1200}, {300, 300}, false}),
    [](const auto& info) { return std::string(info.param.name); });

class CommandLineProjectTest : public PatternWindowGuiTest {
 protected:
  void SetUp() override {
    startNow = false;
    PatternWindowGuiTest::SetUp();
  }

  // A project written by an earlier session, with one line on one.bmp: "earlier.mcpr".
  void WriteEarlierProject() {
    ProgramState earlier;
    SetDefaults(earlier);
    RecordingControlPanel controls;
    NeighbourServices none;
    PatternWorkspace workspace(earlier, services, *shell, controls, none);
    services.openAnswers.push_back({(Folder() / "one.bmp").string()});
    workspace.Load_Diffraction_Pattern();
    for (auto [b, a] : {std::pair{1, 0.0}, {1, 90.0}, {2, 180.0}})
      workspace.picCanvas_MouseDown(b, 0, float(OnCircle(a, 80).x()), float(OnCircle(a, 80).y()));
    workspace.cmdSaveCurrentPattern_Click();
    services.saveAnswers.push_back((Folder() / "earlier.mcpr").string());
    workspace.mnuSaveProject_Click();
  }
  // Whether each control that opening a project sets is enabled.
  std::vector<bool> ProjectControls() {
    std::vector<bool> enabled;
    for (Control name :
         {Control::mnuSaveProject, Control::mnuRelativeStrain, Control::cmdPatternSimulation, Control::cmdIndexLines,
          Control::cmdCorrect_PC_CL, Control::cmdSaveCurrentPattern, Control::cmdStrainDetermination,
          Control::optStrainDetType_0, Control::optStrainDetType_1, Control::picCanvas, Control::cmdPatternLeftRight_1})
      enabled.push_back(binding->Controls().IsEnabled(name));
    return enabled;
  }
};

TEST_F(CommandLineProjectTest, AProjectNamedOnTheCommandLineIsOpenedAtStart) {
  WriteEarlierProject();
  Start(Folder() / "earlier.mcpr");
  ASSERT_EQ(state->PatternList.size(), 2u);
  EXPECT_EQ(state->PatternList[1], "one.bmp");
  EXPECT_EQ(state->CurrentLineCount, 1);
  EXPECT_EQ(state->LinePointCount[0], 3);
  EXPECT_TRUE(binding->Workspace().HasPicture());
}

// "Save project as" and the other controls come out the same whichever way the project was opened.
TEST_F(CommandLineProjectTest, OpeningAtStartAndThroughTheDialogEnableTheSameControls) {
  WriteEarlierProject();
  Start(Folder() / "earlier.mcpr");
  const std::vector<bool> atStart = ProjectControls();
  EXPECT_TRUE(atStart[0]) << "Save project as";
  services.openAnswers.push_back({(Folder() / "earlier.mcpr").string()});
  Trigger("mnuOpenProject");
  EXPECT_EQ(ProjectControls(), atStart);
}

// A project or a picture the user chose that is a named pipe, a link to a device, a folder or a
// file longer than its format holds: one message at once that names the file and the reason, and
// the workspace as it was.
struct ChosenFile {
  const char* name;
  const char* menu;
  const char* file;
  std::uint64_t maxBytes;
};

void PrintTo(const ChosenFile& c, std::ostream* out) { *out << c.name; }

class SpecialFilesChosen : public PatternWindowGuiTest,
                           public ::testing::WithParamInterface<std::tuple<ChosenFile, test::SpecialFile>> {};

TEST_P(SpecialFilesChosen, GiveOneMessageAndChangeNothing) {
  const ChosenFile& c = std::get<0>(GetParam());
  const std::string path = (Folder() / c.file).string();
  const std::size_t shown = services.messages.size();
  const std::vector<std::string> patterns = state->PatternList;
  test::ExpectRefusedUnread({c.name, path.c_str(), c.maxBytes,
                             [&] {
                               services.openAnswers.push_back({path});
                               Trigger(c.menu);
                               if (services.messages.size() != shown + 1) return std::string("not one message");
                               return services.messages.back().text;
                             }},
                            std::get<1>(GetParam()));
  EXPECT_EQ(state->PatternList, patterns);
  EXPECT_FALSE(binding->Workspace().HasPicture());
}

const ChosenFile kChosenFiles[] = {
    {"Project", "mnuOpenProject", "special.mcpr", kMaxProjectFileBytes},
    {"Picture", "mnuFileOpen", "special.bmp", kMaxPictureFileBytes},
};

INSTANTIATE_TEST_SUITE_P(Menus, SpecialFilesChosen,
                         ::testing::Combine(::testing::ValuesIn(kChosenFiles),
                                            ::testing::ValuesIn(test::kSpecialFiles)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  test::SpecialFileName(std::get<1>(info.param));
                         });

// "Save project as" and "Save pattern as" onto a name the user has given a form of its own: a
// link stays a link and the file it names holds the save, a file keeps its mode, and a name as
// long as the file system allows (255 bytes here) is written. One made read-only, and a disk
// that fills up (a file size limit), refuse the save with a message that names the cause, and
// the user's file stays as it was.
enum class SaveKind { Project, Pattern };

struct SaveTarget {
  const char* name;
  std::string chosen;                                             // in the case's folder, less the extension
  std::function<void(const fs::path&, const std::string&)> make;  // what stands there first, given the extension
  std::string written;  // the file that then holds the save, less the extension; "": none
  unsigned mode;        // its mode afterwards; 0: a new file's
  long long fileSizeLimit = 0;
  std::function<std::string(const std::string&)> cause = nullptr;  // of the refusal, for the chosen path
};

// The case's name: the target's, then the kind of save ("ReadOnlyPattern").
std::string SaveCaseName(const std::tuple<SaveTarget, SaveKind>& c) {
  return std::string(std::get<0>(c).name) + (std::get<1>(c) == SaveKind::Project ? "Project" : "Pattern");
}

void PrintTo(const std::tuple<SaveTarget, SaveKind>& c, std::ostream* out) { *out << SaveCaseName(c); }

class SaveOnto : public CommandLineProjectTest,
                 public ::testing::WithParamInterface<std::tuple<SaveTarget, SaveKind>> {};

TEST_P(SaveOnto, KeepsWhatTheUserGaveTheName) {
  const auto& [c, kind] = GetParam();
  const std::string extension = kind == SaveKind::Project ? ".mcpr" : ".bmp";
  const std::string chosenName = c.chosen + extension;
  if (::pathconf(Folder().c_str(), _PC_NAME_MAX) < static_cast<long>(chosenName.size()))
    GTEST_SKIP() << "names here are shorter";
  WriteEarlierProject();
  Start(Folder() / "earlier.mcpr");
  c.make(Folder(), extension);
  const std::size_t shown = services.messages.size();
  const fs::path chosen = Folder() / chosenName;
  services.saveAnswers.push_back(chosen.string());
  {
    const test::ScopedFileSizeLimit limit(c.fileSizeLimit);
    Trigger(kind == SaveKind::Project ? "mnuSaveProject" : "mnuSavePattern");
  }
  if (c.written.empty()) {
    ASSERT_EQ(services.messages.size(), shown + 1);
    std::string cause = c.cause(chosen.string());
    if (kind == SaveKind::Project) {
      EXPECT_EQ(services.messages.back().text, "Error saving file '" + chosen.string() + "'\r\nError writing file '" +
                                                   chosen.string() + "'\r\n" + cause);
    } else {
      if (!cause.ends_with('.')) cause += '.';
      EXPECT_EQ(services.messages.back().text, "Error saving file '" + chosen.string() +
                                                   "'\r\nThe bitmap could not be written: " + cause +
                                                   " Choose another folder or name.");
    }
    ::chmod(chosen.c_str(), 0644);
    EXPECT_EQ(test::ReadFile(chosen), "the user's file\r\n");
    for (const auto& entry : fs::directory_iterator(Folder()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "a temporary is left: " << entry.path();
    return;
  }
  EXPECT_EQ(services.messages.size(), shown) << services.messages.back().text;
  const fs::path written = Folder() / (c.written + extension);
  if (kind == SaveKind::Project) {
    EXPECT_EQ(test::ReadFile(written), test::ReadFile(Folder() / "earlier.mcpr"));
  } else {
    EXPECT_EQ(QImage(QString::fromStdString(written.string())).size(), binding->Workspace().Canvas().Image().size());
  }
  struct stat status {};
  ASSERT_EQ(::stat(written.c_str(), &status), 0);
  if (c.mode != 0) {
    EXPECT_EQ(status.st_mode & 07777, c.mode);
  }
  if (c.written != c.chosen) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(chosen)));
  }
}

void UsersFile(const fs::path& Path, unsigned Mode) {
  test::WriteFile(Path, "the user's file\r\n");
  ASSERT_EQ(::chmod(Path.c_str(), Mode), 0);
}

const SaveTarget kSaveTargets[] = {
    {"ReadOnly", "study", [](const fs::path& f, const std::string& e) { UsersFile(f / ("study" + e), 0444); }, "", 0, 0,
     [](const std::string& chosen) { return "'" + chosen + "' is read-only."; }},
    {"OwnerOnly", "study", [](const fs::path& f, const std::string& e) { UsersFile(f / ("study" + e), 0600); }, "study",
     0600},
    {"Link", "study",
     [](const fs::path& f, const std::string& e) {
       fs::create_directory(f / "kept");
       UsersFile(f / "kept" / ("real" + e), 0640);
       fs::create_symlink("kept/real" + e, f / ("study" + e));
     },
     "kept/real", 0640},
    {"LongestName", std::string(250, 's'), [](const fs::path&, const std::string&) {}, std::string(250, 's'), 0},
    // Neither the project nor the picture fits in 512 bytes.
    {"FullDisk", "study", [](const fs::path& f, const std::string& e) { UsersFile(f / ("study" + e), 0644); }, "", 0,
     512, [](const std::string&) { return std::string("File too large"); }},
};

INSTANTIATE_TEST_SUITE_P(Targets, SaveOnto,
                         ::testing::Combine(::testing::ValuesIn(kSaveTargets),
                                            ::testing::Values(SaveKind::Project, SaveKind::Pattern)),
                         [](const auto& info) { return SaveCaseName(info.param); });

TEST_F(PatternWindowGuiTest, ClosingThePatternWindowEndsTheProgram) {
  EXPECT_EQ(form->ShutdownCount(), 0);
  form->Pattern()->close();
  EXPECT_EQ(form->ShutdownCount(), 1);
}

}  // namespace
}  // namespace mirvo
