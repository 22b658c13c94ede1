// Layouts of the solver report "MirvoCalc.rep" and of "Sensitivity.res": records, labels, field
// widths and record counts.
#include "solver/solver_report.h"

#include "common/exchange_files.h"
#include "common/free_format_reader.h"
#include "common/record_file.h"
#include "minuit/minuit.h"
#include "solver/data_reader.h"
#include "solver/intersection_objective.h"
#include "solver/line_intersections.h"
#include "solver/minimiser_drivers.h"
#include "solver/run_flow.h"
#include "solver/strain_solver.h"
#include "tests/solver/forward_model.h"
#include "tests/solver/solver_call.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace mirvo::solver {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> r;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "record without CR LF";
    if (end == std::string::npos) break;
    r.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return r;
}

struct Writer {
  std::ostringstream out;
  fio::RecordWriter writer{out};
  std::vector<std::string> Records() { return Lines(out.str()); }
};

std::unique_ptr<SolverWork> Work(int mode, int strategy, std::vector<int> fixed, int N = 2) {
  auto w = std::make_unique<SolverWork>();
  w->MODE = mode;
  w->STRATEGY = strategy;
  w->REPORT_LEVEL = 2;
  w->NPAT = N;
  w->NFIX = static_cast<int>(fixed.size());
  for (std::size_t i = 0; i < fixed.size(); ++i) w->FIX_LIST[i] = fixed[i];
  return w;
}

TEST(SolverReport, HeaderNamesTheFixedParameters) {
  auto w = Work(1, 3, {1, 3, 7, 8, 9, 10, 11, 12});
  Writer out;
  WRITE_REPORT_HEADER(*w, out.writer);
  const std::vector<std::string> expected = {
      "",
      " " + std::string(77, '*'),
      " *             Report of StrainSolver - a part of Quelmaris system           *",
      " " + std::string(77, '*'),
      "",
      "                             Report level :  2",
      "",
      "",
      " StrainSolver called :",
      "     Determining strain in Crystal Coordinate System",
      "",
      "     Strategy :  3 - " + std::string(40, ' '),
      "     Number of fixed parameters :  8",
      "     Fixed parameters :",
      "          Fixed  1 :   1   epsilon11",
      "          Fixed  2 :   3   epsilon33",
      "          Fixed  3 :   7   pattern center x  1",
      "          Fixed  4 :   8   pattern center y  1",
      "          Fixed  5 :   9   camera length  1",
      "          Fixed  6 :  10   pattern center x  2",
      "          Fixed  7 :  11   pattern center y  2",
      "          Fixed  8 :  12   camera length  2",
      "",
      "",
  };
  EXPECT_EQ(out.Records(), expected);
  EXPECT_EQ(expected[2].size(), expected[1].size());
}

// The name of one fixed parameter in the header, by the fit's own numbering: three patterns
// give 15 parameters to the intersection strategies, 24 to the line strategies, whose
// parameters 16..24 are the rotations about x, y and z of patterns 1..3.
struct FixedLabelCase {
  const char* name;
  int strategy, N, number;
  const char* label;  // what follows the number and three blanks
};

void PrintTo(const FixedLabelCase& c, std::ostream* os) { *os << c.name; }

class ReportFixedLabels : public ::testing::TestWithParam<FixedLabelCase> {};

TEST_P(ReportFixedLabels, NameTheParameterOfTheFit) {
  const FixedLabelCase& c = GetParam();
  auto w = Work(1, c.strategy, {c.number}, c.N);
  Writer out;
  WRITE_REPORT_HEADER(*w, out.writer);
  const auto r = out.Records();
  ASSERT_EQ(r.size(), 17u);
  char head[32];
  std::snprintf(head, sizeof head, "          Fixed  1 : %3d   ", c.number);
  EXPECT_EQ(r[14], head + std::string(c.label));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportFixedLabels,
                         ::testing::Values(FixedLabelCase{"TensorComponent", 3, 3, 6, "epsilon12"},
                                           FixedLabelCase{"LastCameraLength", 3, 3, 15, "camera length  3"},
                                           FixedLabelCase{"FirstRotationOfPattern1", 3, 3, 16, "rotation x  1"},
                                           FixedLabelCase{"SecondRotationOfPattern2", 4, 3, 20, "rotation y  2"},
                                           FixedLabelCase{"LastRotationOfPattern3", 5, 3, 24, "rotation z  3"},
                                           FixedLabelCase{"RotationOfPattern10", 3, 10, 66, "rotation z 10"},
                                           FixedLabelCase{"CentreOfPattern3IntersectionDistances", 0, 3, 14,
                                                          "pattern center y  3"},
                                           // No parameter of the fit, or no pattern known: a blank name.
                                           FixedLabelCase{"BeyondTheIntersectionFit", 0, 3, 16, "         "},
                                           FixedLabelCase{"BeyondTheLineFit", 3, 3, 25, "         "},
                                           FixedLabelCase{"NoPatternKnown", 3, 0, 7, "         "}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeaderCase {
  int mode, strategy;
  const char* mode_text;
  const char* label;
};

class ReportHeaderLabels : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ReportHeaderLabels, ModeAndStrategyLabels) {
  const HeaderCase& c = GetParam();
  auto w = Work(c.mode, c.strategy, {});
  Writer out;
  WRITE_REPORT_HEADER(*w, out.writer);
  const auto r = out.Records();
  ASSERT_EQ(r.size(), 16u);  // no "Fixed" records with NFIX 0
  EXPECT_EQ(r[9], c.mode_text);
  std::string label = c.label;
  label.resize(40, ' ');
  EXPECT_EQ(r[11], "     Strategy :  " + std::to_string(c.strategy) + " - " + label);
  EXPECT_EQ(r[12], "     Number of fixed parameters :  0");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportHeaderLabels,
    ::testing::Values(HeaderCase{0, 0, "     Determining strain in Microscope Coordinate System", "1"},
                      HeaderCase{1, 1, "     Determining strain in Crystal Coordinate System", "2"},
                      HeaderCase{2, 2, "     Determining strain in Crystal Coordinate System, Plane strain case", ""},
                      HeaderCase{1, 5, "     Determining strain in Crystal Coordinate System", ""}),
    [](const auto& info) {
      return "Mode" + std::to_string(info.param.mode) + "Strategy" + std::to_string(info.param.strategy);
    });

TEST(SolverReport, LimitsHeadingAndResults) {
  auto w = Work(1, 3, {}, 1);
  for (int i = 0; i < 36; ++i) w->BOUNDS_RAW[i] = 200 + i;
  w->PARVAL[0] = 0.0123;
  w->PARERR[0] = 0.00001;
  w->PARVAL[6] = 12;  // a relative camera-length change of 12 does not fit F7.1
  w->PARVAL[1] = -0.000004;
  Writer out;
  WriteLimitsSection(*w, out.writer);
  WriteMinimiserHeading(out.writer);
  WriteResultsSection(*w, out.writer);
  const auto r = out.Records();
  ASSERT_EQ(r.size(), 2u + 1 + 9 + 3 + 3 + 1 + 1 + 5 + 1 + 9);
  EXPECT_EQ(r[2], "     Limits of optimization parameters :");
  EXPECT_EQ(r[3], "          Parameter  1 :   200");
  EXPECT_EQ(r[11], "          Parameter  9 :   208");
  EXPECT_EQ(r[15], "");
  EXPECT_EQ(r[18], " MINUIT :");
  EXPECT_EQ(r[25], "     Results x 10000:");
  EXPECT_EQ(r[26], "          Parameter  1,  value :  123.0,  error :    0.1");
  EXPECT_EQ(r[27], "          Parameter  2,  value :   -0.0,  error :    0.0");
  EXPECT_EQ(r[32], "          Parameter  7,  value :*******,  error :    0.0");
}

using ReportFolder = mirvo::test::TempFolderTest;

TEST_F(ReportFolder, SensitivityFileLayout) {
  auto w = Work(1, 3, {4, 5, 6}, 3);
  for (int i = 0; i < 36; ++i) w->BOUND[i] = 0.001 * (i + 1);
  double centre[66];
  for (int i = 0; i < 66; ++i) centre[i] = w->PARVAL[i] = 0.01 * i;
  ParameterNames names;
  for (int i = 0; i < 66; ++i) names[i] = "name" + std::to_string(i + 1);
  for (auto& n : names) n.resize(10, ' ');
  int calls = 0;
  WRITE_SENSITIVITY(
      *w,
      [&](const double* X) {
        ++calls;
        double s = 0;
        for (int i = 0; i < 66; ++i) s += (X[i] - centre[i]) * (X[i] - centre[i]);
        return s;
      },
      15, names.data());
  const auto r = Lines(mirvo::test::ReadFile("Sensitivity.res"));
  ASSERT_EQ(r.size(), 2u + 12 + 12 * 53);
  EXPECT_EQ(calls, 12 * 51);
  EXPECT_EQ(r[0], " 12");
  EXPECT_EQ(r[1], " name1     ");
  EXPECT_EQ(r[4], " name7     ");  // 4, 5, 6 are fixed
  EXPECT_EQ(r[13], "");
  // Block of parameter 1: name, half-width, 51 values; the 26th is the objective at the centre,
  // and the scan is symmetric about it.
  EXPECT_EQ(r[14], " name1     ");
  EXPECT_EQ(std::stod(r[15]), 0.001);
  EXPECT_EQ(std::stod(r[16 + 25]), 0.0);
  for (int j = 1; j <= 25; ++j) EXPECT_NEAR(std::stod(r[16 + 25 + j]), std::stod(r[16 + 25 - j]), 1e-18);
  EXPECT_NEAR(std::stod(r[16]), 0.001 * 0.001, 1e-18);
}

// The listing of the measured intersections at report levels 1 to 3, and the objective's trace.
class IntersectionListing : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(IntersectionListing, FollowsTheReportLevel) {
  const int level = GetParam();
  std::vector<test::PatternTruth> p(2);
  p[1].euler_deg = {80, 50, 110};
  test::WriteDataset(test::MakeDataset(p, {}));
  auto w = std::make_unique<SolverWork>();
  w->REPORT_LEVEL = level;
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
  READ_DATA_HEADER(in, *w);
  Writer out;
  READ_PATTERN_INTERSECTIONS(in, *w, &out.writer);
  const auto r = out.Records();
  const int n1 = w->pat[0].NINTS, n2 = w->pat[1].NINTS;
  ASSERT_GT(n1, 0);
  std::size_t expected = 2;
  if (level >= 2) expected += 1 + 2 + 2;
  if (level >= 3) expected += n1 + n2 + 2;
  ASSERT_EQ(r.size(), expected);
  EXPECT_EQ(r[0], "");
  if (level < 2) return;
  EXPECT_EQ(r[2], "     Line intersections : ");
  char count[64];
  std::snprintf(count, sizeof count, "          Pattern  1 : %5d", n1);
  EXPECT_EQ(r[3], count);
  if (level < 3) return;
  // (2X, I5, " - (", 3I4, ") x (", 3I4, ") : ", 2X, 2F16.6), field by field.
  const std::string& rec = r[4];
  ASSERT_EQ(rec.size(), 2 + 5 + 4 + 12 + 5 + 12 + 4 + 2 + 32u);
  EXPECT_EQ(rec.substr(0, 7), "      1");
  EXPECT_EQ(rec.substr(7, 4), " - (");
  EXPECT_EQ(rec.substr(23, 5), ") x (");
  EXPECT_EQ(rec.substr(40, 6), ") :   ");
  const PatternData& P1 = w->pat[0];
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::stoi(rec.substr(11 + 4 * k, 4)), P1.INT_HKL1[0][k]);
    EXPECT_EQ(std::stoi(rec.substr(28 + 4 * k, 4)), P1.INT_HKL2[0][k]);
  }
  EXPECT_NEAR(std::stod(rec.substr(46, 16)), P1.INT_X[0], 5e-7);
  EXPECT_NEAR(std::stod(rec.substr(62, 16)), P1.INT_Y[0], 5e-7);
  EXPECT_EQ(rec[46 + 16 - 7], '.');
  EXPECT_EQ(r[4 + n1], "");
  EXPECT_EQ(r.back(), "");

  // The objective's trace at level 3: FVAL, "-", the tensor as a symmetric array, "=" x 16.
  w->report = &out.writer;
  PrepareMetric(*w);
  double X[66] = {1e-4, 2e-4, 3e-4, 4e-4, 5e-4, 6e-4};
  const std::size_t before = out.Records().size();
  FCN_INTERSECTIONS(*w, X);
  const auto t = out.Records();
  ASSERT_EQ(t.size(), before + 6);
  EXPECT_EQ(t[before].substr(0, 6), " FVAL ");
  EXPECT_EQ(t[before + 1], " -");
  EXPECT_EQ(t[before + 2], "    0.00010000  0.00060000  0.00050000");
  EXPECT_EQ(t[before + 4], "    0.00050000  0.00040000  0.00030000");
  EXPECT_EQ(t[before + 5], " ================");
}

INSTANTIATE_TEST_SUITE_P(Levels, IntersectionListing, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// A whole report of a line fit at level 2: sections in order, the minimiser's printout between
// the heading and the results, every record ended by CR LF; the fixed rotation parameter of
// pattern 2 named as one (the header knows the number of patterns); the indexed line of two
// points left out, named before the fit and in the warning after the results.
TEST_F(ReportFolder, WholeReportHasItsSectionsInOrder) {
  std::vector<test::PatternTruth> p(2);
  p[1].euler_deg = {80, 50, 110};
  test::Dataset d = test::MakeDataset(p, {});
  d.add_unusable_lines = true;
  test::WriteDataset(d);
  test::SolverCall call(1, 3, 2, 0, {16});
  minuit::Minuit m;
  auto w = std::make_unique<SolverWork>();
  ASSERT_EQ(RunStrainSolver(*w, m, call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(),
                            call.VALUES.data(), call.ERRORS.data())
                .code,
            kStrainSolverWarning);
  const std::string text = mirvo::test::ReadFile("MirvoCalc.rep");
  const auto r = Lines(text);
  std::size_t lf = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      ++lf;
      EXPECT_EQ(text[i - 1], '\r') << "at byte " << i;
    }
  EXPECT_EQ(lf, r.size());
  const auto at = [&](const std::string& s) {
    for (std::size_t i = 0; i < r.size(); ++i)
      if (r[i] == s) return static_cast<long>(i);
    return -1L;
  };
  const long fixed = at("          Fixed  1 :  16   rotation x  2");
  const long limits = at("     Limits of optimization parameters :");
  EXPECT_GT(fixed, 0);
  EXPECT_GT(limits, fixed);
  const long left_out = at(" Pattern 1, line 4 (1 1 1) : left out of the fit: it has fewer than three points.");
  const long heading = at(" MINUIT :");
  const long results = at("     Results x 10000:");
  EXPECT_GT(limits, 0);
  EXPECT_GT(left_out, limits);
  EXPECT_GT(heading, left_out);
  EXPECT_GT(results, heading + 10);  // the minimiser printed in between
  // 3N + 6 result records, then the warning that names the line left out.
  ASSERT_EQ(static_cast<long>(r.size()), results + 1 + 12 + 1);
  EXPECT_EQ(r.back(), " Lines left out of the fit: line 4 of pattern 1 (it has fewer than three points).");
}

}  // namespace
}  // namespace mirvo::solver
