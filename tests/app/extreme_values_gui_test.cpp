// Extreme values through the composed program, offscreen, as an outsider would try them: every
// numeric box of the Settings dialog and every kind of number of a small project file given
// ±1e308, a subnormal, 99999999999, -0 and the ends of its range. Each value ends as the box's
// rule or the project reader says (stored, replaced with a beep, refused with a message), and
// what a user does next runs to its end: "Simulate", every tuning button with both mouse
// buttons, a line marked by hand, "Indexing", "PCL", "Save data", "Strain" and the marks placed
// along the simulation, with the real child programs and the real solver library. Run on the
// sanitizer build, nothing of it may report.
#include "app/child_process.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace mirvo::test {
namespace {

namespace fs = std::filesystem;

// What became of a value.
enum class Outcome {
  Stored,       // taken as it was typed or read
  Kept,         // the box beeped and kept the text, but the value in use stayed as it was
  Replaced,     // the box beeped and shows another value (its range's bound or the one before)
  RefusedAtOk,  // OK told why it cannot take the value and the dialog stayed open
  Refused,      // the project was not opened: a message names the line
  Either,       // opened or refused, by a rule this file does not test
};

// Answers every window "Strain" opens: its fit dialog with OK, the results with Close, any
// other window by closing it.
class StrainWindows : public QObject {
 public:
  StrainWindows() {
    connect(&timer_, &QTimer::timeout, this, [this] { Answer(); });
    timer_.start(10);
  }
  std::vector<QString> seen;

 private:
  void Answer() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->property("answered").toBool()) return;
    dialog->setProperty("answered", true);
    seen.push_back(dialog->objectName());
    const QString name = dialog->objectName();
    const char* button = name == "frmResultAnalysis"                          ? "cmdClose"
                         : name == "Form2" || name == "frmFittingPlaneStress" ? "cmdOK"
                                                                              : nullptr;
    if (auto* b = button ? dialog->findChild<QPushButton*>(button) : nullptr)
      b->click();
    else
      dialog->reject();
  }
  QTimer timer_;
};

class ExtremeValues : public ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    for (const char* name : {"libMirvoCalc.so", "Pendrax1", "Brisolt_2", "Falvon2"})
      fs::copy_file(ProgramDir() / name, program / name);
    services.whileProcessRuns = [this](const ProcessRequest& r) {
      services.processResults.push_back(RunChildProcess(r));
    };
    // The fixture's picture: a uniform grey one of its saved size.
    QImage image(1024, 1024, QImage::Format_Grayscale8);
    image.fill(90);
    ASSERT_TRUE(image.save(QString::fromStdString((Folder() / "pattern.bmp").string()), "BMP"));
    fixture = ReadFile(TestData("project_copper_eight_marked_lines.mcpr"));
    ASSERT_NO_FATAL_FAILURE(StartWithoutProject());
  }

  QPushButton* Button(const char* name) const { return form->findChild<QPushButton*>(name); }
  std::string Messages() const {
    std::string all;
    for (const auto& m : services.messages) all += "\n   [" + m.title + "] " + m.text;
    return all;
  }

  // "Load project" of a project with the given text; true when it was opened (a message may
  // still say that a step of the opening failed). Any question on the way (saved patterns to
  // discard) is answered with its first button.
  bool OpenProject(const std::string& text) {
    WriteFile(Folder() / "attack.mcpr", text);
    services.messages.clear();
    services.openAnswers.push_back({(Folder() / "attack.mcpr").string()});
    form->findChild<QAction*>("mnuOpenProject")->trigger();
    return ReadError().empty() && state->PatternList.size() == 2 && state->CurrentLineCount == 8;
  }
  // The text of the message that refused the project last opened, or "".
  std::string ReadError() const {
    for (const auto& m : services.messages)
      if (m.text.rfind("Error reading file", 0) == 0) return m.text;
    return {};
  }

  void MouseDown(const char* name, Qt::MouseButton button = Qt::LeftButton) {
    QPushButton* b = Button(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, button);
  }
  bool SimulationShown() const { return Button("cmdPatternSimulation")->text() == "Remove diagram"; }

  // What a user does with the values in use, each step where the program lets it run.
  void Exercise() {
    if (!SimulationShown()) MouseDown("cmdPatternSimulation");
    for (const char* tune : {"cmdTuneLeftRight_0", "cmdTuneLeftRight_1", "cmdTuneUpDown_0", "cmdTuneUpDown_1",
                             "cmdTuneZRotation", "cmdTuneCL", "cmdTuneStepSize"}) {
      MouseDown(tune, Qt::LeftButton);
      MouseDown(tune, Qt::RightButton);
    }
    // A line of four points by hand, the last with the right button.
    QWidget* canvas = root->Workspace().picCanvas();
    const QPoint points[] = {{150, 700}, {300, 760}, {450, 790}, {600, 800}};
    for (const QPoint& p : points)
      QTest::mouseClick(canvas, &p == &points[3] ? Qt::RightButton : Qt::LeftButton, {}, p);
    MouseDown("cmdIndexLines");
    MouseDown("cmdCorrect_PC_CL");
    MouseDown("cmdSaveCurrentPattern");
    {
      StrainWindows windows;
      if (Button("cmdStrainDetermination")->isEnabled()) Button("cmdStrainDetermination")->click();
      for (const QString& w : windows.seen)
        EXPECT_TRUE(w == "Form2" || w == "frmResultAnalysis") << "unexpected window " << w.toStdString();
    }
    if (!SimulationShown()) MouseDown("cmdPatternSimulation");
    MouseDown("cmdMarkSimLines");  // "Are you sure ...?": Yes
  }

  std::string fixture;
};

// ----- The Settings dialog ---------------------------------------------------------------------

// A field as the test reads it back from the program state.
using Field = std::function<double(const ProgramState&)>;

struct Try {
  const char* text;
  Outcome outcome;
};

// How a field holds what was typed.
enum class Kind {
  Double,
  Single,  // rounded to single precision
  Angle,   // modulo 360 degrees
};

struct BoxRow {
  const char* box;
  const char* opener;  // a button or option to press first, or nullptr
  Field field;         // nullptr: the box has no field of its own (it is turned into another)
  Kind kind;
  std::vector<Try> tries;
};

struct TabCase {
  const char* name;
  const char* menu;  // the Settings menu's entry of the tab
  std::vector<BoxRow> rows;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class ExtremeSettings : public ExtremeValues, public ::testing::WithParamInterface<TabCase> {
 protected:
  // Types Text into the box of Row on the tab the menu entry opens and presses OK; the outcome as
  // the dialog shows it. A dialog that stays open after OK is left with Cancel.
  Outcome TypeAndOk(const char* menu, const BoxRow& row, const std::string& text) {
    services.messages.clear();
    bool open = false, replaced = false;
    const auto type = [&](QWidget* dialog) {
      auto* box = dialog->findChild<QLineEdit*>(row.box);
      ASSERT_NE(box, nullptr) << row.box;
      ASSERT_TRUE(box->isEnabled()) << row.box;
      box->selectAll();
      QTest::keyClicks(box, QString::fromStdString(text));
      QTest::keyClick(box, Qt::Key_Return);
      replaced = box->text().toStdString() != text;
    };
    // OK, and Cancel when the dialog stays open after it.
    const auto close = [&](QDialog* dialog) {
      dialog->findChild<QPushButton*>("cmdOK")->click();
      if (!dialog->isVisible()) return;
      open = true;
      dialog->findChild<QPushButton*>("cmdCancel")->click();
    };
    WithModal([&] { form->findChild<QAction*>(menu)->trigger(); },
              [&](QDialog* dialog) {
                const std::string opener = row.opener ? row.opener : "";
                if (opener == "cmdStiffness") {
                  WithModal([&] { dialog->findChild<QPushButton*>("cmdStiffness")->click(); },
                            [&](QDialog* stiffness) {
                              type(stiffness);
                              close(stiffness);
                            });
                } else {
                  if (!opener.empty()) dialog->findChild<QRadioButton*>(row.opener)->click();
                  type(dialog);
                }
                close(dialog);
              });
    if (open) return services.messages.empty() ? Outcome::Either : Outcome::RefusedAtOk;
    return replaced ? Outcome::Replaced : Outcome::Stored;
  }
};

TEST_P(ExtremeSettings, EndAsTheBoxesRuleSaysAndEveryStepAfterThemRuns) {
  const TabCase& c = GetParam();
  for (const BoxRow& row : c.rows)
    for (const Try& t : row.tries) {
      SCOPED_TRACE(std::string(row.box) + " = " + t.text);
      ASSERT_TRUE(OpenProject(fixture)) << Messages();
      const double before = row.field ? row.field(*state) : 0;
      const Outcome outcome = TypeAndOk(c.menu, row, t.text);
      EXPECT_EQ(outcome, t.outcome == Outcome::Kept ? Outcome::Stored : t.outcome) << Messages();
      if (t.outcome == Outcome::Kept) {
        EXPECT_EQ(row.field(*state), before);
        continue;
      }
      if (row.field && outcome == Outcome::Stored) {
        const double typed = std::strtod(t.text, nullptr);
        const double stored = row.field(*state);
        if (row.kind == Kind::Angle) {
          EXPECT_NEAR(std::remainder(stored - typed, 360.0), 0, 1e-9 * std::max(1.0, std::fabs(typed)));
        } else {
          EXPECT_EQ(stored, row.kind == Kind::Single ? static_cast<double>(static_cast<float>(typed)) : typed);
        }
      }
      if (row.field && outcome != Outcome::Stored) {
        EXPECT_NE(row.field(*state), std::strtod(t.text, nullptr)) << "the value refused is in use";
      }
      if (outcome == Outcome::RefusedAtOk && row.field) {
        EXPECT_EQ(row.field(*state), before);
      }
      if (outcome == Outcome::Stored) Exercise();  // otherwise the values in use are the fixture's
    }
}

constexpr Outcome S = Outcome::Stored, R = Outcome::Replaced, K = Outcome::RefusedAtOk, B = Outcome::Kept,
                  X = Outcome::Refused, E = Outcome::Either;

Field Euler(int i) {
  return [i](const ProgramState& s) { return s.EulerAngles[i]; };
}
Field Centre(int i) {
  return [i](const ProgramState& s) { return s.PatternCenter[i]; };
}
Field Lattice(int k, int i) {
  return [k, i](const ProgramState& s) { return s.LatticeBasis[k][i]; };
}
Field Atom(int i) {
  return [i](const ProgramState& s) { return s.AtomXYZ[0][0][i]; };
}

// The extremes every box and every number is given, then the ends of its own range.
std::vector<Try> Extremes(Outcome huge, Outcome minusHuge, Outcome subnormal, Outcome row1e11, Outcome minusZero,
                          std::vector<Try> ends = {}) {
  std::vector<Try> tries = {
      {"1E+308", huge}, {"-1E+308", minusHuge}, {"1E-320", subnormal}, {"99999999999", row1e11}, {"-0", minusZero}};
  tries.insert(tries.end(), ends.begin(), ends.end());
  return tries;
}

// A lattice row on the diagonal of the fixture's cube, or off it.
BoxRow LatticeBox(const char* box, int k, int i) {
  return k == i ? BoxRow{box, nullptr, Lattice(k, i), Kind::Double, Extremes(K, K, K, S, K)}
                : BoxRow{box, nullptr, Lattice(k, i), Kind::Double, Extremes(K, K, S, S, S)};
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, ExtremeSettings,
    ::testing::Values(
        TabCase{"Orientation",
                "mnuSettingsOrientation",
                {{"txtEulerAngles_0", nullptr, Euler(0), Kind::Angle,
                  Extremes(R, R, S, R, S, {{"360000", S}, {"-360000", S}})},
                 {"txtEulerAngles_1", nullptr, Euler(1), Kind::Angle, Extremes(R, R, S, R, S)},
                 {"txtEulerAngles_2", nullptr, Euler(2), Kind::Angle, Extremes(R, R, S, R, S, {{"-360000", S}})},
                 {"txtDirectBeam_0", "optOrient_1", nullptr, Kind::Double, Extremes(S, S, S, S, S)},
                 {"txtDirectBeam_1", "optOrient_1", nullptr, Kind::Double, Extremes(S, S, S, S, S)},
                 {"txtDirectBeam_2", "optOrient_1", nullptr, Kind::Double, Extremes(S, S, S, S, S)}}},
        TabCase{"Microscope",
                "mnuSettingsMicroscope",
                {{"txtWavelength", nullptr, [](const ProgramState& s) { return s.Wavelength; }, Kind::Double,
                  Extremes(R, R, R, R, R, {{"0.005", S}, {"400", S}})},
                 {"txtCameraLength", nullptr, [](const ProgramState& s) { return s.CameraLength; }, Kind::Double,
                  Extremes(R, R, R, S, R, {{"1e-12", S}, {"1e14", S}})},
                 {"txtPixelSize", nullptr, [](const ProgramState& s) { return s.PixelSize; }, Kind::Double,
                  Extremes(R, R, R, R, R, {{"1e-12", S}, {"1e9", S}})},
                 {"txtXTilt", nullptr, nullptr, Kind::Double, Extremes(R, R, S, R, S, {{"80", S}, {"-80", S}})},
                 {"txtPatternCenter_0", nullptr, Centre(0), Kind::Double, Extremes(R, R, S, S, S, {{"1e14", S}})},
                 {"txtPatternCenter_1", nullptr, Centre(1), Kind::Double, Extremes(R, R, S, S, S, {{"-1e14", S}})},
                 {"txtFoilNormal_0", "optFoilNormal_1", nullptr, Kind::Double, Extremes(S, S, S, S, S)},
                 {"txtFoilNormal_1", "optFoilNormal_1", nullptr, Kind::Double, Extremes(S, S, S, S, S)},
                 {"txtFoilNormal_2", "optFoilNormal_1", nullptr, Kind::Double, Extremes(S, S, S, S, S)}}},
        TabCase{"Lattice",
                "mnuSettingsLattice",
                {LatticeBox("txtLatticeV_1_0", 0, 0),
                 LatticeBox("txtLatticeV_1_1", 0, 1),
                 LatticeBox("txtLatticeV_1_2", 0, 2),
                 LatticeBox("txtLatticeV_2_0", 1, 0),
                 LatticeBox("txtLatticeV_2_1", 1, 1),
                 LatticeBox("txtLatticeV_2_2", 1, 2),
                 LatticeBox("txtLatticeV_3_0", 2, 0),
                 LatticeBox("txtLatticeV_3_1", 2, 1),
                 LatticeBox("txtLatticeV_3_2", 2, 2),
                 {"txtStiffnessTensor_0", "cmdStiffness", [](const ProgramState& s) { return s.StiffnessTensor[0][0]; },
                  Kind::Double, Extremes(R, R, K, R, K, {{"9999999", S}, {"-9999999", S}})}}},
        TabCase{"UnitCell",
                "mnuSettingsUnitCell",
                {{"txtAtomCoordinates_0", nullptr, Atom(0), Kind::Single, Extremes(R, R, S, S, S, {{"3.4e38", S}})},
                 {"txtAtomCoordinates_2", nullptr, Atom(2), Kind::Single, Extremes(R, R, S, S, S)},
                 {"txtOccupancy", nullptr, [](const ProgramState& s) { return s.Occupancy[0][0]; }, Kind::Single,
                  Extremes(B, B, S, S, S, {{"0", S}, {"1", S}})}}},
        TabCase{"Simulation",
                "mnuSettingsSimulation",
                {{"txtLargestMillerIndex", nullptr, [](const ProgramState& s) { return s.MaxMillerIndex; },
                  Kind::Double, Extremes(R, R, R, R, R, {{"999", S}, {"1", S}})},
                 {"txtSmallestIntensityRatio", nullptr, nullptr, Kind::Double,
                  Extremes(R, R, R, R, R, {{"0.000001", S}, {"0.9999999", S}})},
                 {"txtKinematicNumberOfBeams", nullptr, [](const ProgramState& s) { return s.NumberOfReflections; },
                  Kind::Double, Extremes(R, R, R, R, R, {{"1", S}, {"256", S}})},
                 {"txtIndexingParametersTheta", nullptr, nullptr, Kind::Double,
                  Extremes(R, R, R, R, R, {{"0.1", S}, {"10", S}})},
                 {"txtIndexingParametersRho", nullptr, nullptr, Kind::Double, Extremes(R, R, R, R, R, {{"10", S}})}}},
        TabCase{"Miscellany",
                "mnuSettingsMiscellany",
                {{"txtDiskSize", nullptr, [](const ProgramState& s) { return s.DiskSize; }, Kind::Double,
                  Extremes(R, R, R, R, R, {{"1", S}, {"5", S}})}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- The project file ------------------------------------------------------------------------

// A number of the fixture: the token-th item of the line Offset lines below the label's
// Occurrence-th appearance.
struct Number {
  const char* name;
  const char* label;
  int offset;
  int token;
  std::vector<Try> tries;
  int occurrence = 0;
};

struct SectionCase {
  const char* name;
  std::vector<Number> numbers;
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

// The fixture's text with one item replaced, and the number of the line that holds it.
std::string WithItem(const std::string& text, const Number& n, const std::string& value, int& lineNumber) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  int seen = -1;
  std::size_t at = 0;
  for (; at < lines.size(); ++at)
    if (lines[at].rfind(n.label, 0) == 0 && ++seen == n.occurrence) break;
  EXPECT_LT(at, lines.size()) << n.label;
  std::string& line = lines.at(at + static_cast<std::size_t>(n.offset));
  lineNumber = static_cast<int>(at) + n.offset + 1;
  std::size_t begin = 0;
  for (int k = 0;; ++k) {
    begin = line.find_first_not_of(' ', begin);
    const std::size_t end = std::min(line.find_first_of(" \r", begin), line.size());
    if (k == n.token) {
      line.replace(begin, end - begin, value);
      break;
    }
    begin = end;
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Whether a refusal names the line: "Line n: " or "Lines a to b: " around it.
bool NamesLine(const std::string& message, int line) {
  const std::size_t at = message.find("\nLine");
  if (at == std::string::npos) return false;
  int first = 0, last = 0;
  if (std::sscanf(message.c_str() + at, "\nLine %d: ", &first) == 1) return first == line;
  if (std::sscanf(message.c_str() + at, "\nLines %d to %d: ", &first, &last) == 2) return first <= line && line <= last;
  return false;
}

class ExtremeProjectNumbers : public ExtremeValues, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(ExtremeProjectNumbers, OpenOrAreRefusedNamingTheLineAndEveryStepAfterThemRuns) {
  for (const Number& n : GetParam().numbers)
    for (const Try& t : n.tries) {
      SCOPED_TRACE(std::string(n.name) + " = " + t.text);
      int line = 0;
      const std::string text = WithItem(fixture, n, t.text, line);
      ASSERT_NE(text, fixture);
      const bool opened = OpenProject(text);
      if (t.outcome == Outcome::Stored) {
        EXPECT_TRUE(opened) << Messages();
      }
      if (t.outcome == Outcome::Refused) {
        EXPECT_FALSE(opened);
        EXPECT_TRUE(NamesLine(ReadError(), line)) << Messages();
      }
      if (opened) Exercise();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ExtremeProjectNumbers,
    ::testing::Values(
        SectionCase{"Crystal",
                    {{"lattice a_x", "Lattice parameters : ", 1, 0, Extremes(X, X, X, S, X)},
                     {"lattice b_z", "Lattice parameters : ", 2, 2, Extremes(X, X, S, S, S)},
                     {"lattice c_x", "Lattice parameters : ", 3, 0, Extremes(X, X, S, S, S)},
                     {"element count", "Number of elements : ", 1, 0, Extremes(X, X, X, X, X)},
                     {"element number", "     Element number : ", 1, 0, Extremes(X, X, X, X, X)},
                     {"atom count", "          Number of atoms : ", 1, 0, Extremes(X, X, X, X, X)},
                     {"atom x", "          Atom locations and occupancy : ", 2, 0, Extremes(X, X, S, S, S)},
                     {"occupancy", "          Atom locations and occupancy : ", 1, 3, Extremes(X, X, S, S, S)},
                     {"laue group", "Laue group : ", 1, 0, Extremes(X, X, X, X, X)},
                     {"stiffness C11", "Stiffness tensor : ", 1, 0, Extremes(X, X, S, X, S)}}},
        SectionCase{"Settings",
                    {{"largest miller index", "Kinematic: Largest Miller index : ", 1, 0,
                      Extremes(X, X, X, X, X, {{"999", S}})},
                     {"intensity ratio", "Kinematic: Smallest intensity ratio : ", 1, 0, Extremes(X, X, X, X, X)},
                     {"number of reflections", "Kinematic: Number of reflections : ", 1, 0,
                      Extremes(X, X, X, X, X, {{"256", S}})},
                     {"pixel size", "Pixel size : ", 1, 0, Extremes(X, X, X, X, X, {{"1E+09", S}})},
                     {"lines to detect", "Odds and ends : ", 1, 0, Extremes(X, X, X, X, S)},
                     {"gerig-klein", "Odds and ends : ", 1, 1, Extremes(X, X, X, X, S)},
                     {"strategy", "Odds and ends : ", 1, 2, Extremes(X, X, X, X, S)},
                     {"p_1", "Odds and ends : ", 2, 0, Extremes(X, X, S, X, S)},
                     {"disk size", "Odds and ends : ", 3, 0, Extremes(X, X, X, X, X)},
                     {"colour", "Odds and ends : ", 3, 1, Extremes(X, X, X, X, S)},
                     {"sound", "Odds and ends : ", 3, 4, Extremes(X, X, X, X, S)},
                     {"patterns", "Number of analyzed patterns : ", 1, 0, Extremes(X, X, X, X, X)}}},
        SectionCase{"Pattern",
                    {{"wavelength", "Wavelength : ", 1, 0, Extremes(X, X, X, X, X, {{"400", S}})},
                     {"camera length", "Camera length : ", 1, 0, Extremes(X, X, X, S, X, {{"1E-12", S}})},
                     {"pattern centre x", "Pattern Center : ", 1, 0, Extremes(X, X, S, S, S, {{"1E+14", S}})},
                     {"pattern centre y", "Pattern Center : ", 1, 1, Extremes(X, X, S, S, S)},
                     {"phi1", "Euler Angles : ", 1, 0, Extremes(X, X, S, X, S, {{"-360000", S}})},
                     {"Phi", "Euler Angles : ", 1, 1, Extremes(X, X, S, X, S)},
                     {"normal x", "Normal  : ", 1, 0, Extremes(S, S, S, S, S)},
                     {"normal z", "Normal  : ", 1, 2, Extremes(S, S, S, S, S)},
                     {"width", "Pattern Size : ", 1, 0, Extremes(X, X, X, X, X)},
                     {"lines", "Number of lines : ", 1, 0, Extremes(X, X, X, X, X)}}},
        // Whether a point off its picture is legal is the marked points' rule, not this file's.
        SectionCase{"Lines",
                    {{"miller index", "Number of lines : ", 3, 0, Extremes(X, X, X, X, S)},
                     {"points", "Number of lines : ", 4, 0, Extremes(X, X, X, X, X)},
                     {"point x", "Number of lines : ", 5, 0, Extremes(E, E, S, E, S)},
                     {"point y", "Number of lines : ", 5, 1, Extremes(E, E, S, E, S)}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo::test
