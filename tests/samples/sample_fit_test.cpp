// The sample projects as the strain determination meets them: the build's "SampleMarked.mcpr"
// and "SampleStress.mcpr" handed to the real solver library (loaded by file name from the
// program folder) as its data file, with the program's default fit settings, give back the
// truth the pictures were drawn with.
#include "samples/sample_files.h"
#include "core/crystal_math.h"
#include "solver/strain_solver.h"
#include "tests/solver/loaded_solver.h"
#include "tests/solver/solver_call.h"
#include "tests/support/test_folder.h"
#include "workflow/strain_driver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvo::samples {
namespace {

namespace fs = std::filesystem;
using solver::test::SolverCall;
using la::kDegree;

class SampleFit : public solver::test::LoadedSolverTest {
 protected:
  // The driver writes the project as "MirvoCalc.dat" and calls the solver in that folder.
  void Solve(const fs::path& project, SolverCall& call) {
    ASSERT_TRUE(fs::exists(project)) << project << " is missing";
    fs::copy_file(project, "MirvoCalc.dat", fs::copy_options::overwrite_existing);
    solve_(call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(), call.VALUES.data(),
           call.ERRORS.data());
    char message[512];
    ASSERT_EQ(status_(message, sizeof message), kStrainSolverOk) << message;
  }
};

// One of the build's samples.
fs::path Sample(const char* name) { return mirvo::test::ProgramDir() / "Samples" / name; }

// The largest deviation of six fitted components from the truth, printed for the record.
double LargestDeviation(const char* what, const double* fitted, const Six& truth) {
  double worst = 0;
  std::printf("%s: fitted - true (1e-4):", what);
  for (int i = 0; i < 6; ++i) {
    std::printf(" %+.3f", (fitted[i] - truth[i]) * 1e4);
    worst = std::max(worst, std::fabs(fitted[i] - truth[i]));
  }
  std::printf("   largest %.3g\n", worst);
  return worst;
}

// The pattern centres and camera lengths (parameters 3p + 4 ... 3p + 6) against the truth, in mm
// and as a fraction of the camera length.
void ExpectPatternParameters(const SolverCall& fit, const SampleSet& truth, double pcMm, double clFraction) {
  for (std::size_t n = 0; n < truth.Patterns.size(); ++n) {
    const PatternTruth& p = truth.Patterns[n];
    const auto expected = p.PatternParameters();
    const int first = 3 * static_cast<int>(n + 1) + 3;  // 0-based slot of parameter 3p + 4
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(fit.VALUES[first + k] * p.NominalCameraLength, expected[k] * p.NominalCameraLength, pcMm)
          << "pattern " << n + 1 << " centre " << k + 1;
    EXPECT_NEAR(fit.VALUES[first + 2], expected[2], clFraction) << "pattern " << n + 1 << " camera length";
  }
}

// "Update" after a strategy-3 fit, as the program writes it back into the saved patterns: the
// pattern centre moved by CL x shift, CL x (1 + change), and the Euler angles turned by the
// program's own orientation correction.
void ApplyUpdate(Project& project, const SolverCall& fit) {
  const int N = static_cast<int>(project.SavedPatterns.size());
  for (CurrentPattern& p : project.SavedPatterns) {
    const int k = p.CpPatternNumber;
    const double* shift = &fit.VALUES[3 * k + 3];
    p.CpPatternCenter1 += p.CpCameraLength * shift[0];
    p.CpPatternCenter2 += p.CpCameraLength * shift[1];
    p.CpCameraLength *= 1.0 + shift[2];
    const double* q = &fit.VALUES[3 * N + 3 * k + 3];
    workflow::ApplyOrientationCorrection(3, p.CpEulerAngle1, p.CpEulerAngle2, p.CpEulerAngle3, q[0], q[1], q[2]);
  }
}

TEST_F(SampleFit, ExactLineStrategyRecoversStrainCentresAndOrientations) {
  SolverCall fit(1, 3, 0, 0);  // crystal frame, strategy 3, every parameter free (the defaults)
  Solve(Sample(kMarkedProject), fit);
  const SampleSet truth = StrainSample();
  EXPECT_LT(LargestDeviation("strategy 3 strain", fit.VALUES.data(), truth.CrystalStrain), 1e-4);
  ExpectPatternParameters(fit, truth, 0.02, 1e-3);
  // The rotation parameters take the nominal orientations (0.37 degrees off) to the true ones:
  // within 0.03 degrees (2|dq| radians), about three times their scatter over noise seeds (the
  // orientation shares its uncertainty with the pattern centre).
  const int N = static_cast<int>(truth.Patterns.size());
  for (int n = 0; n < N; ++n)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(fit.VALUES[3 * N + 3 * n + 6 + k], truth.Patterns[n].RotationParameters[k], 0.03 * kDegree / 2)
          << "pattern " << n + 1 << " rotation " << k + 1;
}

TEST_F(SampleFit, IntersectionStrategyRecoversTheStrainOnceTheOrientationsAreUpdated) {
  // The intersection strategies do not fit the orientation, and the nominal ones are 0.37 degrees
  // off; so, as a user would, "Update" after strategy 3, then strategy 0.
  SolverCall lines(1, 3, 0, 0);
  Solve(Sample(kMarkedProject), lines);
  ProjectReadResult read = ReadProjectFile("MirvoCalc.dat");
  ASSERT_TRUE(read.Ok);
  ApplyUpdate(read.Data, lines);
  WriteProjectFile("Updated.mcpr", read.Data);

  SolverCall fit(1, 0, 0, 0);
  Solve("Updated.mcpr", fit);
  EXPECT_LT(LargestDeviation("strategy 0 strain", fit.VALUES.data(), StrainSample().CrystalStrain), 3e-4);
}

TEST_F(SampleFit, PlaneStressRecoversTheStress) {
  // The plane-stress dialog's defaults: 33, 23 and 13 held at zero.
  SolverCall fit(2, 3, 0, 0, {3, 4, 5});
  Solve(Sample(kStressProject), fit);
  const SampleSet truth = StressSample();
  EXPECT_LT(LargestDeviation("plane stress / C11", fit.CTRL.data(), truth.StressOverC11), 1e-4);
  // The solver hands back the crystal strain of the fitted stress in the tensor slots.
  EXPECT_LT(LargestDeviation("plane stress, crystal strain", fit.VALUES.data(), truth.CrystalStrain), 1e-4);
  ExpectPatternParameters(fit, truth, 0.02, 1e-3);
}

// The samples with a crystal that does not fit their lines, as a user may enter it: the fit must
// say that it fitted nothing, or that it ended on its bounds, never pass for a result.
struct CarelessCase {
  const char* name;
  const char* project;
  int mode, strategy;
  std::vector<int> fixed;
  const char* basis;  // the three records of the lattice basis (null: the sample's own)
  int status;
  std::string message;       // the message begins so
  std::vector<int> atBound;  // parameters whose values are their bound of 200 (2.002e-2)
};

void PrintTo(const CarelessCase& c, std::ostream* os) { *os << c.name; }

// The first row of the cubic basis turned to (3.615, -1, 0) A.
constexpr const char* kShearedBasis =
    "              3.6150000000000002E00   -1.0E00   0.00000000000000E00\r\n"
    "              0.00000000000000E00   3.6150000000000002E00   0.00000000000000E00\r\n"
    "              0.00000000000000E00   0.00000000000000E00   3.6150000000000002E00";
// a = 3.7 A for a copper crystal of 3.615 A: a strain of -2.3 %, beyond the bounds of 2 %.
constexpr const char* kLargerCell =
    "              3.7000000000000000E00   0.00000000000000E00   0.00000000000000E00\r\n"
    "              0.00000000000000E00   3.7000000000000000E00   0.00000000000000E00\r\n"
    "              0.00000000000000E00   0.00000000000000E00   3.7000000000000000E00";

const CarelessCase kCareless[] = {
    {"ShearedCellIntersectionDistances",
     kMarkedProject,
     1,
     0,
     {},
     kShearedBasis,
     kStrainSolverFailed,
     "Nothing was fitted: ",
     {}},
    {"ShearedCellDistanceRatios",
     kMarkedProject,
     1,
     1,
     {},
     kShearedBasis,
     kStrainSolverFailed,
     "Nothing was fitted: ",
     {}},
    {"ShearedCellPlaneStress",
     kStressProject,
     2,
     0,
     {3, 4, 5},
     kShearedBasis,
     kStrainSolverFailed,
     "Nothing was fitted: ",
     {}},
    {"LargerCellExactLineEquation",
     kMarkedProject,
     1,
     3,
     {},
     kLargerCell,
     kStrainSolverWarning,
     "Parameters at their limits: 1 (eps11), 2 (eps22), 3 (eps33)",
     {1, 2, 3}},
    // As shipped, the orientations 0.37 degrees off: the intersection strategies, which do not fit
    // them, push the centre of pattern 2 to its bound.
    {"AsShippedIntersectionDistances",
     kMarkedProject,
     1,
     0,
     {},
     nullptr,
     kStrainSolverWarning,
     "Parameters at their limits: 11 (PC2 2);",
     {11}},
};

class CarelessSample : public solver::test::LoadedSolverTest, public ::testing::WithParamInterface<CarelessCase> {};

TEST_P(CarelessSample, IsNoResult) {
  const CarelessCase& c = GetParam();
  std::string text = mirvo::test::ReadFile(Sample(c.project));
  if (c.basis) {
    const std::string caption = "\r\nLattice parameters : \r\n";
    const std::size_t at = text.find(caption) + caption.size();
    std::size_t end = at;
    for (int r = 0; r < 3; ++r) end = text.find("\r\n", end) + (r < 2 ? 2 : 0);
    text.replace(at, end - at, c.basis);
  }
  mirvo::test::WriteFile("MirvoCalc.dat", text);
  SolverCall call(c.mode, c.strategy, 1, 0, {});
  call.CTRL[3] = static_cast<double>(c.fixed.size());
  std::copy(c.fixed.begin(), c.fixed.end(), call.FIXED.begin());
  const SolverCall before = call;
  solve_(call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(), call.VALUES.data(),
         call.ERRORS.data());
  char message[2048];
  EXPECT_EQ(status_(message, sizeof message), c.status) << message;
  EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
  if (c.status == kStrainSolverFailed) {
    EXPECT_EQ(std::memcmp(call.VALUES.data(), before.VALUES.data(), sizeof call.VALUES), 0);
    EXPECT_EQ(std::memcmp(call.ERRORS.data(), before.ERRORS.data(), sizeof call.ERRORS), 0);
    EXPECT_EQ(std::memcmp(call.CTRL.data(), before.CTRL.data(), sizeof call.CTRL), 0);
  }
  for (int i : c.atBound) EXPECT_NEAR(std::fabs(call.VALUES[i - 1]), 2.002e-2, 2.002e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, CarelessSample, ::testing::ValuesIn(kCareless),
                         [](const auto& info) { return std::string(info.param.name); });

// The marked sample with one more indexed line after the 16 of pattern 1, as line 17: the fit
// leaves it out, says so, and gives exactly the results of the sample without it.
enum class ExtraLine {
  Straight,  // 16 points on one straight line of the picture, indexed 2 0 0
  Beyond,    // the points of the first line of pattern 1, indexed 6 0 0: lambda |g| / 2 = 1.28
};

struct ExtraLineCase {
  const char* name;
  ExtraLine line;
  int strategy;
};

void PrintTo(const ExtraLineCase& c, std::ostream* os) { *os << c.name; }

// The sample's text with a line group appended to pattern 1.
std::string WithExtraLine(std::string text, ExtraLine line) {
  const std::string caption = "\r\nNumber of lines : \r\n";
  const std::size_t head = text.find(caption) + caption.size();
  const std::size_t countEnd = text.find("\r\n", head);
  const int lines = std::stoi(text.substr(head, countEnd - head));
  // Records after the count: an empty one, then per line its indices, its point count, its points.
  std::size_t at = countEnd + 2;
  at = text.find("\r\n", at) + 2;
  const std::size_t first = at;
  for (int l = 0; l < lines; ++l) {
    at = text.find("\r\n", at) + 2;  // indices
    const std::size_t end = text.find("\r\n", at);
    const int points = std::stoi(text.substr(at, end - at));
    at = end + 2;
    for (int k = 0; k < points; ++k) at = text.find("\r\n", at) + 2;
  }
  std::string group;
  if (line == ExtraLine::Straight) {
    group = "  2  0  0\r\n       16\r\n";
    for (int i = 0; i < 16; ++i) {
      const double x = -10.0 + 1.3 * i;
      char record[80];
      std::snprintf(record, sizeof record, "          %.15E  %.15E\r\n", x, 4.0 + 0.55 * x);
      group += record;
    }
  } else {
    // The first line's group with its indices replaced.
    const std::size_t indicesEnd = text.find("\r\n", first) + 2;
    const std::size_t countEnd1 = text.find("\r\n", indicesEnd);
    const int points = std::stoi(text.substr(indicesEnd, countEnd1 - indicesEnd));
    std::size_t end = countEnd1 + 2;
    for (int k = 0; k < points; ++k) end = text.find("\r\n", end) + 2;
    group = "  6  0  0\r\n" + text.substr(indicesEnd, end - indicesEnd);
  }
  text.insert(at, group);
  text.replace(head, countEnd - head, "              " + std::to_string(lines + 1));
  return text;
}

const ExtraLineCase kExtraLines[] = {
    {"StraightLineExactLineEquation", ExtraLine::Straight, 3},
    {"StraightLineConeAxes", ExtraLine::Straight, 5},
    {"StraightLineIntersectionDistances", ExtraLine::Straight, 0},
    {"BeyondTheBraggLimitExactLineEquation", ExtraLine::Beyond, 3},
    {"BeyondTheBraggLimitConeAxes", ExtraLine::Beyond, 5},
    {"BeyondTheBraggLimitIntersectionDistances", ExtraLine::Beyond, 0},
};

class SampleWithExtraLine : public solver::test::LoadedSolverTest, public ::testing::WithParamInterface<ExtraLineCase> {
 protected:
  int Run(const std::string& text, SolverCall& call, std::string& message) {
    mirvo::test::WriteFile("MirvoCalc.dat", text);
    solve_(call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(), call.VALUES.data(),
           call.ERRORS.data());
    char buffer[2048];
    const int status = status_(buffer, sizeof buffer);
    message = buffer;
    return status;
  }
};

TEST_P(SampleWithExtraLine, IsLeftOutAndNamedAndTheFitIsTheSamples) {
  const ExtraLineCase& c = GetParam();
  const std::string text = mirvo::test::ReadFile(Sample(kMarkedProject));
  SolverCall plain(1, c.strategy, 0, 0);
  std::string plainMessage;
  const int plainStatus = Run(text, plain, plainMessage);
  ASSERT_NE(plainStatus, kStrainSolverFailed) << plainMessage;

  SolverCall fit(1, c.strategy, 0, 0);
  std::string message;
  EXPECT_EQ(Run(WithExtraLine(text, c.line), fit, message), kStrainSolverWarning) << message;
  const std::string why = c.line == ExtraLine::Straight
                              ? "its points lie on one straight line of the picture, or too nearly so, and "
                                "determine no cone"
                              : "its reflection has no cone at the wavelength of the pattern (lambda |g| / 2 > 1)";
  EXPECT_NE(message.find("Lines left out of the fit: line 17 of pattern 1 (" + why), std::string::npos) << message;
  // A warning of the sample's own fit stays in front.
  if (plainStatus == kStrainSolverWarning) {
    EXPECT_EQ(message.rfind(plainMessage, 0), 0u) << message;
  }
  EXPECT_EQ(std::memcmp(fit.VALUES.data(), plain.VALUES.data(), sizeof fit.VALUES), 0)
      << "strain (1e-4) " << fit.VALUES[0] * 1e4 << " " << fit.VALUES[1] * 1e4 << " " << fit.VALUES[2] * 1e4
      << ", the sample's " << plain.VALUES[0] * 1e4 << " " << plain.VALUES[1] * 1e4 << " " << plain.VALUES[2] * 1e4;
  EXPECT_EQ(std::memcmp(fit.ERRORS.data(), plain.ERRORS.data(), sizeof fit.ERRORS), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleWithExtraLine, ::testing::ValuesIn(kExtraLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo::samples
