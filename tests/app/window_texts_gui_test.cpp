// Every window of the program offscreen: no text of a visible label, button, check box, option
// button, text box, combo box, frame title or tab is wider than the room its control gives it,
// and the texts printed on the start-up logo and the About box keep clear of each other and of
// the picture's edges. Widths are measured with the fonts the system gives the controls.
#include "app/form1.h"
#include "app/frm_about.h"
#include "app/frm_options.h"
#include "app/frm_stiffness.h"
#include "app/printed_text.h"
#include "app/window_measures.h"
#include "core/gui/calculator_dialogs.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "workflow/gui/fit_dialogs.h"
#include "workflow/gui/frm_result_analysis.h"
#include "workflow/gui/frm_transformation_matrix.h"
#include "workspace/gui/form_pattern.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace mirvo {
namespace {

// What is cut in the shown part of Window, one line per text; empty when everything fits. The
// widths are those the screenshot check of the real program reads (app/window_measures).
std::vector<std::string> ClippedTexts(QWidget* window) {
  std::vector<std::string> cut;
  for (const ShownControl& control : InspectWindow(window))
    for (const ShownText& text : control.texts) {
      if (text.needed <= text.room) continue;
      std::ostringstream line;
      line << control.className.toStdString() << " '" << control.name.toStdString() << "' \"" << text.text.toStdString()
           << "\" needs " << text.needed << " pixels and has " << text.room;
      cut.push_back(line.str());
    }
  return cut;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += "\n  " + l;
  return all;
}

// The checker itself: a text it must find cut, and one it must let pass.
TEST(ClippedTextCheck, FindsATextWiderThanItsControlAndPassesOneThatFits) {
  test::EnsureApplication();
  QWidget window;
  auto* narrow = new QPushButton("A caption far too long for its button", &window);
  narrow->setGeometry(0, 0, 60, 24);
  auto* wide = new QLabel("Fits", &window);
  wide->setGeometry(0, 30, 200, 20);
  auto* box = new QLineEdit("123456789012345678901234567890", &window);
  box->setGeometry(0, 60, 40, 22);
  window.show();
  const std::vector<std::string> cut = ClippedTexts(&window);
  ASSERT_EQ(cut.size(), 2u) << Joined(cut);
  EXPECT_NE(cut[0].find("QPushButton"), std::string::npos);
  EXPECT_NE(cut[1].find("QLineEdit"), std::string::npos);
}

class WindowTexts : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
  }
  // Shows Window, lets its layout settle and checks its texts.
  void Expect(QWidget* window, const std::string& what) {
    if (!window->isVisible()) window->show();
    QCoreApplication::processEvents();
    const std::vector<std::string> cut = ClippedTexts(window);
    EXPECT_TRUE(cut.empty()) << what << Joined(cut);
  }
};

// The program as composed, with its tuning frame and profile tools filled.
TEST_F(WindowTexts, MainWindowWithItsToolsAndThePatternWindow) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  Expect(form, "main window");
  Expect(form->Pattern(), "pattern window");
  QWidget* profiles = form->findChild<QWidget*>("frmGetProfiles");
  ASSERT_NE(profiles, nullptr);
  profiles->setVisible(true);
  profiles->setEnabled(true);
  form->setFixedHeight(kForm1ProfileHeight);
  Expect(form, "main window with the profile tools");
  // The coordinates label with the widest texts the editor writes into it.
  for (const char* shown : {"( -1234, -1234)", "L. Dev. : 12.34"}) {
    form->Pattern()->lblCoordinates()->setText(shown);
    Expect(form->Pattern(), shown);
  }
}

TEST_F(WindowTexts, EveryPageOfTheSettingsDialogAndTheStiffnessDialog) {
  FrmOptions options(*state, services);
  options.conversions = LibraryConversions();
  test::WithModal([&] { options.exec(); },
                  [&](QDialog* dialog) {
                    for (int tab = 0; tab < 6; ++tab) {
                      options.tbsOptions()->setCurrentIndex(tab);
                      Expect(dialog, "Settings page " + std::to_string(tab + 1));
                    }
                    dialog->reject();
                  });
  FrmStiffness stiffness(*state, services);
  Expect(&stiffness, "stiffness dialog");
}

TEST_F(WindowTexts, CalculatorsFitDialogsAndResults) {
  state->CalcLattice = state->LatticeBasis;
  core::FrmLatticeParamCalc lattice(*state, services);
  Expect(&lattice, "lattice-parameter calculator");
  core::FrmOrientationCalculator orientation(*state, services);
  Expect(&orientation, "orientation calculator");
  workflow::Form2 strain(*state, services);
  Expect(&strain, "strain fit dialog");
  workflow::FrmFittingPlaneStress stress(*state, services, nullptr);
  Expect(&stress, "plane-stress fit dialog");
  workflow::FrmTransformationMatrix matrix(*state, services);
  Expect(&matrix, "transformation matrix");
  workflow::FrmResultAnalysis results(*state, services, (Folder() / "Sensitivity.res").string());
  Expect(&results, "results window");
}

// The printed logo texts: each lies inside its picture and no two of them touch.
struct Logo {
  const char* name;
  std::function<std::vector<PrintedText>()> texts;
  QSize picture;
};

void PrintTo(const Logo& c, std::ostream* os) { *os << c.name; }

class LogoTexts : public ::testing::TestWithParam<Logo> {};

TEST_P(LogoTexts, LieInsideThePictureAndClearOfEachOther) {
  test::EnsureApplication();
  const std::vector<PrintedText> texts = GetParam().texts();
  const QRect picture(QPoint(0, 0), GetParam().picture);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const QRect ink = InkRect(texts[i]);
    EXPECT_TRUE(picture.contains(ink)) << texts[i].text.toStdString();
    for (std::size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_FALSE(ink.intersects(InkRect(texts[j])))
          << '"' << texts[i].text.toStdString() << "\" and \"" << texts[j].text.toStdString() << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, LogoTexts,
                         ::testing::Values(Logo{"StartUpLogo", SplashTexts, QSize(512, 512)},
                                           Logo{"AboutBox", AboutTexts, QSize(401, 257)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The About box prints exactly these texts: its picture differs from the background where they stand.
TEST(AboutBox, ShowsItsTexts) {
  test::EnsureApplication();
  FrmAbout about;
  const QImage& picture = about.Picture();
  for (const PrintedText& text : AboutTexts()) {
    const QRect ink = InkRect(text);
    int dark = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
      for (int x = ink.left(); x <= ink.right(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 0) << text.text.toStdString();
  }
}

}  // namespace
}  // namespace mirvo
