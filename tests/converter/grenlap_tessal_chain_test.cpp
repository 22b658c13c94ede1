// The ab-initio chain as the main program runs it: marked lines of a known crystal in a known
// orientation -> Grenlap -> "RLV.idx" -> Tessal -> "RLV_idx.res". Some stored solution must be
// a primitive basis of the same lattice, in the same (detector) frame.
#include "common/exchange_files.h"
#include "common/free_format_reader.h"
#include "common/linalg.h"
#include "tests/converter/cone_synthesis.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace mirvo::test {
namespace {

using solver::Mat3;

using la::kPi;
constexpr double kWavelength = 1.54;
constexpr double kCameraLength = 60;
constexpr double kHalfWidth = 60;

struct LatticeCase {
  const char* name;
  Mat3 basis;  // primitive direct basis, rows a1, a2, a3 (angstrom), before the orientation
  unsigned seed;
};

void PrintTo(const LatticeCase& c, std::ostream* os) { *os << c.name; }

Mat3 Rows(const Vec3& a, const Vec3& b, const Vec3& c) {
  Mat3 M{};
  for (int j = 1; j <= 3; ++j) {
    M[0][j - 1] = a[j - 1];
    M[1][j - 1] = b[j - 1];
    M[2][j - 1] = c[j - 1];
  }
  return M;
}

Mat3 Triclinic(double a, double b, double c, double alpha, double beta, double gamma) {
  const double ca = std::cos(alpha * kPi / 180), cb = std::cos(beta * kPi / 180), cg = std::cos(gamma * kPi / 180);
  const double sg = std::sin(gamma * kPi / 180);
  const double cx = c * cb, cy = c * (ca - cb * cg) / sg;
  return Rows({a, 0, 0}, {b * cg, b * sg, 0}, {cx, cy, std::sqrt(c * c - cx * cx - cy * cy)});
}

Mat3 RandomRotation(std::mt19937_64& random) {
  std::uniform_real_distribution<double> uniform(0, 1);
  Mat3 G{};
  solver::EULER_TO_MATRIX(2 * kPi * uniform(random), std::acos(2 * uniform(random) - 1), 2 * kPi * uniform(random), G);
  return G;
}

// Reads every "Direct basis vectors" block of the results file: three rows of three numbers.
std::vector<Mat3> StoredBases(const std::string& file) {
  fio::FreeFormatReader reader = fio::FreeFormatReader::FromFile(file, mirvo::kIdxResultsMaxBytes);
  std::vector<Mat3> bases;
  while (!reader.AtEnd()) {
    if (reader.ReadRecord().find("Direct basis vectors (in rows) = inverse of UB matrix;") == std::string::npos)
      continue;
    reader.Skip(1);
    Mat3 D{};
    for (int i = 1; i <= 3; ++i) reader.Read(D[i - 1][0], D[i - 1][1], D[i - 1][2]);
    bases.push_back(D);
  }
  return bases;
}

// D spans the lattice of A when D = T A with T integer and det T = +-1.
bool SameLattice(const Mat3& D, const Mat3& A) {
  Mat3 Ainv{};
  int status = 0;
  solver::INVMAT(A, Ainv, 1e-12, status);
  const Mat3 T = la::MatMul(D, Ainv);
  for (const auto& row : T)
    for (double t : row)
      if (std::fabs(t - std::round(t)) > 0.05) return false;
  return std::fabs(std::fabs(solver::DET3(T)) - 1) < 0.05;
}

class GrenlapTessalChain : public TempFolderTest, public ::testing::WithParamInterface<LatticeCase> {};

TEST_P(GrenlapTessalChain, RecoversThePrimitiveCell) {
  std::mt19937_64 random(GetParam().seed);
  // The crystal in the detector frame: rows of A are the oriented basis vectors.
  const Mat3 A = la::Transposed(la::MatMul(RandomRotation(random), la::Transposed(GetParam().basis)));
  Mat3 Ainv{};
  int status = 0;
  solver::INVMAT(A, Ainv, 1e-12, status);
  ASSERT_EQ(status, 0);

  // Reflections g = A^-1 h whose cones the detector sees over a long enough arc; the longest
  // twelve, one per direction.
  struct Candidate {
    Vec3 g;
    std::vector<Point> points;
    double spread;
  };
  std::vector<Candidate> candidates;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const Vec3 g = la::MatVec(Ainv, {double(h), double(k), double(l)});
        const double length = std::sqrt(la::Dot(g, g));
        if (length > 0.95 * 2 / kWavelength || length < 0.1) continue;
        std::vector<Point> points = VisibleCone(g, kWavelength, kCameraLength, kHalfWidth, 40);
        if (points.size() < 40) continue;
        const double spread = std::hypot(points.front().x - points.back().x, points.front().y - points.back().y) +
                              std::hypot(points.front().x - points[20].x, points.front().y - points[20].y);
        candidates.push_back({g, std::move(points), spread});
      }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.spread > b.spread; });
  std::vector<std::vector<Point>> lines;
  std::vector<Vec3> chosen;
  std::normal_distribution<double> noise(0, 0.002);  // marking error, detector units (L = 60)
  for (Candidate& c : candidates) {
    bool parallel = false;
    for (const Vec3& g : chosen)
      parallel |= std::fabs(la::Dot(g, c.g)) > 0.999 * std::sqrt(la::Dot(g, g) * la::Dot(c.g, c.g));
    if (parallel) continue;
    for (Point& p : c.points) p.x += noise(random), p.y += noise(random);
    chosen.push_back(c.g);
    lines.push_back(c.points);
    if (lines.size() == 12) break;
  }
  ASSERT_GE(lines.size(), 8u) << "too few visible reflections for this lattice";

  WriteFile("BAS-DAT.FVK", BasDatText(kCameraLength, kWavelength, kHalfWidth * std::sqrt(2.0)));
  WriteFile("Kossel.lns", KosselLnsText(lines));
  const ProgramRun converter = RunProgram("Grenlap");
  ASSERT_EQ(converter.exit_status, 0) << converter.output;
  // The converter's vectors are the reflections' (up to the marking noise).
  fio::FreeFormatReader written = fio::FreeFormatReader::FromFile("RLV.idx", 1 << 20);
  written.Skip(1);
  int count = 0;
  written.Read(count);
  ASSERT_EQ(count, static_cast<int>(chosen.size()));
  written.Skip(1);
  for (const Vec3& g : chosen) {
    Vec3 v{};
    written.Read(v[0], v[1], v[2]);
    EXPECT_LT(std::sqrt((v[0] - g[0]) * (v[0] - g[0]) + (v[1] - g[1]) * (v[1] - g[1]) + (v[2] - g[2]) * (v[2] - g[2])),
              0.01 * std::sqrt(la::Dot(g, g)));
  }
  const ProgramRun indexer = RunProgram("Tessal", {"RLV.idx"}, 600);
  ASSERT_FALSE(indexer.timed_out);
  ASSERT_TRUE(std::filesystem::exists("RLV_idx.res")) << indexer.output;
  const std::vector<Mat3> bases = StoredBases("RLV_idx.res");
  ASSERT_FALSE(bases.empty()) << indexer.output;
  bool found = false;
  for (const Mat3& D : bases) found |= SameLattice(D, A);
  EXPECT_TRUE(found) << bases.size() << " solutions, none spans the crystal's lattice";
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, GrenlapTessalChain,
    ::testing::Values(LatticeCase{"FaceCentredCubic", Rows({0, 2.025, 2.025}, {2.025, 0, 2.025}, {2.025, 2.025, 0}), 1},
                      LatticeCase{"BodyCentredCubic",
                                  Rows({-1.435, 1.435, 1.435}, {1.435, -1.435, 1.435}, {1.435, 1.435, -1.435}), 2},
                      LatticeCase{"Triclinic", Triclinic(5.1, 6.3, 7.2, 80, 95, 105), 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo::test
