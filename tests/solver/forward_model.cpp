/*
 * Builds solver data files from known cone geometry, so that tests can compare a fit with the
 * truth. MakeDataset supplies the crystal and one common strain; a test may adjust the result
 * before WriteDataset places points on the visible cones and saves the patterns with their true
 * offsets taken out. TrueParameters lays out the same truth in the solver's numbering, and
 * ReadForStrategy loads a written file into a SolverWork. File and truth agree only when both come
 * from the same Dataset.
 */
#include "tests/solver/forward_model.h"

#include "common/exchange_files.h"
#include "common/free_format_reader.h"
#include "common/linalg.h"
#include "solver/data_reader.h"
#include "solver/intersection_objective.h"
#include "solver/line_intersections.h"
#include "workspace/project_file.h"

#include <cmath>
#include <stdexcept>

namespace mirvo::solver::test {

namespace {

constexpr double kDeg = la::kDegree;

Mat3 Inverse(const Mat3& A) {
  Mat3 inv{};
  int status = 0;
  INVMAT(A, inv, 1e-300, status);
  if (status != 0) throw std::runtime_error("singular matrix in the forward model");
  return inv;
}

Vec3 Unit(const Vec3& v) {
  const double n = std::sqrt(la::Dot(v, v));
  return {v[0] / n, v[1] / n, v[2] / n};
}

struct Line {
  std::array<int, 3> hkl;
  std::vector<std::array<double, 2>> points;
};

// Points of the cone of hkl seen in pattern P, or none when too little of it is visible.
std::vector<std::array<double, 2>> ConePoints(const Mat3& recip, const Mat3& Finv, const Mat3& M, const PatternTruth& P,
                                              double pixel, const std::array<int, 3>& hkl) {
  const Vec3 g = la::MatVec(recip, {double(hkl[0]), double(hkl[1]), double(hkl[2])});
  // Reciprocal vectors transform by the inverse transpose of F, which equals the plain inverse as
  // long as the strain is symmetric.
  const Vec3 gp = la::MatVec(Finv, g);
  const double lam = P.wavelength;
  // The sine of the Bragg angle is the cosine of the angle between cone axis and ray. For 1 0 0 of
  // the MakeDataset lattice at 1.5406 Angstrom it is about 0.213.
  const double cosa = lam * std::sqrt(la::Dot(gp, gp)) / 2;
  // Near 1 the cone closes onto its axis; beyond 1 it does not exist and the root below would have
  // a negative argument.
  if (cosa >= 0.999) return {};
  const double sina = std::sqrt(1 - cosa * cosa);
  const Vec3 gh = Unit(gp);
  // Picks an axis well away from gh, so that the cross product cannot come close to zero.
  const Vec3 helper = std::fabs(gh[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  Vec3 e1{}, e2{};
  CROSS3(gh, helper, e1);
  e1 = Unit(e1);
  CROSS3(gh, e1, e2);
  const double hw = 0.95 * P.width * pixel / 2, hh = 0.95 * P.height * pixel / 2;
  constexpr int kSteps = 3600;
  std::vector<char> visible(kSteps, 0);
  const auto point = [&](double phi, double& x, double& y) {
    Vec3 v{};
    for (int i = 0; i < 3; ++i) v[i] = (cosa * gh[i] + sina * (std::cos(phi) * e1[i] + std::sin(phi) * e2[i])) / lam;
    const Vec3 u = la::MatTVec(M, v);  // crystal -> detector frame
    // A ray pointing away from the detector would still project to a point, but a false one, and 0
    // would divide by zero.
    if (u[2] <= 0) return false;
    x = P.pc_true[0] + P.cl_true * u[0] / u[2];
    y = P.pc_true[1] + P.cl_true * u[1] / u[2];
    return std::fabs(x) <= hw && std::fabs(y) <= hh;
  };
  for (int s = 0; s < kSteps; ++s) {
    double x, y;
    visible[s] = point(2 * la::kPi * s / kSteps, x, y);
  }
  // The longest run of visible azimuths (circular).
  int best_start = -1, best_len = 0;
  for (int s = 0; s < kSteps; ++s) {
    // A run starts where the previous azimuth is hidden. The modulo joins a run across azimuth 0,
    // so steps 3500 to 99 count as one of 200.
    if (!visible[s] || visible[(s + kSteps - 1) % kSteps]) continue;
    int len = 0;
    while (len < kSteps && visible[(s + len) % kSteps]) ++len;
    if (len > best_len) {
      best_len = len;
      best_start = s;
    }
  }
  // A cone visible all round has no hidden predecessor and so no start; without this case it would
  // be dropped.
  if (best_start < 0 && visible[0]) {
    best_start = 0;
    best_len = kSteps;
  }
  if (best_len < 150) return {};
  std::vector<std::array<double, 2>> pts;
  for (int k = 0; k < P.points; ++k) {
    // Keeps the points off the ends of the run: start 100 and length 300 give steps 102 to 398.
    // Positions may fall between the sampled steps, so visibility is tested again.
    const double s = best_start + 2 + (best_len - 4) * double(k) / (P.points - 1);
    double x, y;
    if (point(2 * la::kPi * s / kSteps, x, y)) pts.push_back({x, y});
  }
  if (pts.size() < 8) return {};
  const double dx = pts.front()[0] - pts.back()[0], dy = pts.front()[1] - pts.back()[1];
  // The ends must lie a quarter of the image height apart, 12.8 at the default size; this also
  // drops rings whose ends nearly meet.
  if (std::sqrt(dx * dx + dy * dy) < 0.25 * P.height * pixel) return {};
  return pts;
}

}  // namespace

// The direction of q is the rotation axis and its length the tangent of half the angle, so a small
// q turns by about 2|q|: 0.001 along z gives R[0][1] near 0.002.
Mat3 ExactRotationOf(const Vec3& q) {
  const double s = la::Dot(q, q);
  Mat3 R{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) R[i - 1][j - 1] = ((i == j ? 1 - s : 0.0) + 2 * q[i - 1] * q[j - 1]) / (1 + s);
  // - 2 [q]x
  R[0][1] += 2 * q[2] / (1 + s);
  R[1][0] -= 2 * q[2] / (1 + s);
  R[0][2] -= 2 * q[1] / (1 + s);
  R[2][0] += 2 * q[1] / (1 + s);
  R[1][2] += 2 * q[0] / (1 + s);
  R[2][1] -= 2 * q[0] / (1 + s);
  return R;
}

Dataset MakeDataset(const std::vector<PatternTruth>& patterns, const std::array<double, 6>& e0) {
  Dataset d;
  // rows a, b, c
  const double rows[3][3] = {{3.61, 0.0, 0.0}, {0.05, 3.66, 0.0}, {0.03, -0.04, 3.72}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) d.basis[i - 1][j - 1] = rows[i - 1][j - 1];
  const double c11 = 250, c12 = 150, c44 = 50;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) d.stiffness[i - 1][j - 1] = (i == j) ? c11 : c12;
  for (int i = 4; i <= 6; ++i) d.stiffness[i - 1][i - 1] = c44;
  d.patterns = patterns;
  const Mat3 E{{{e0[0], e0[5], e0[4]}, {e0[5], e0[1], e0[3]}, {e0[4], e0[3], e0[2]}}};
  // Every pattern gets the same strain; E is captured by value because it ends with this function.
  d.strain = [E](const Mat3&, const Vec3&) { return E; };
  return d;
}

std::array<double, 66> TrueParameters(const Dataset& d, const std::array<double, 6>& six) {
  std::array<double, 66> X{};
  const int N = static_cast<int>(d.patterns.size());
  for (int i = 0; i < 6; ++i) X[i] = six[i];
  for (int p = 1; p <= N; ++p) {
    const PatternTruth& P = d.patterns[p - 1];
    X[3 * p + 3] = P.delta[0];
    X[3 * p + 4] = P.delta[1];
    X[3 * p + 5] = P.c;
    // Rotations follow the geometry of all patterns: with two, pattern 2 takes slots 15 to 17. Ten
    // patterns end at slot 65, so more would not fit.
    for (int k = 0; k < 3; ++k) X[3 * N + 3 * p + 3 + k] = P.q0[k];
  }
  return X;
}

std::vector<int> WriteDataset(const Dataset& d, const std::string& path) {
  mirvo::Project project;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) project.LatticeBasis[i - 1][j - 1] = d.basis[i - 1][j - 1];
  project.ElementCount = static_cast<std::int32_t>(d.atoms_per_element.size());
  for (std::size_t e = 0; e < d.atoms_per_element.size(); ++e) {
    project.ElementNumbers[e] = static_cast<std::int32_t>(29 + e);
    project.AtomCount[e] = d.atoms_per_element[e];
    for (int a = 0; a < d.atoms_per_element[e]; ++a) {
      project.AtomXYZ[e][a] = {0.5f * a, 0.25f, 0.0f};
      project.Occupancy[e][a] = 1.0f;
    }
  }
  project.LaueGroup = 11;
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) project.StiffnessTensor[i - 1][j - 1] = d.stiffness[i - 1][j - 1];
  project.MaxMillerIndex = 3;
  project.MinIntensityRatio = 0.01f;
  project.NumberOfReflections = 100;
  project.PixelSize = d.pixel;
  project.IndexingP1 = 1.0f;
  project.IndexingP2 = 1.0f;
  project.DiskSize = 2;
  project.PatternList = {d.folder};

  // The basis holds the lattice vectors as rows, so the columns of its inverse are the reciprocal
  // vectors, without a factor 2 pi.
  const Mat3 recip = Inverse(d.basis);
  std::vector<int> counts;
  for (std::size_t p = 1; p <= d.patterns.size(); ++p) {
    const PatternTruth& P = d.patterns[p - 1];
    Mat3 G{};
    EULER_TO_MATRIX(P.euler_deg[0] * kDeg, P.euler_deg[1] * kDeg, P.euler_deg[2] * kDeg, G);
    const Mat3 M = la::MatMul(G, ExactRotationOf(P.q0));
    Mat3 F = d.strain(M, P.normal);
    for (int i = 1; i <= 3; ++i) F[i - 1][i - 1] += 1;
    const Mat3 Finv = Inverse(F);

    std::vector<SavedLine> lines;
    for (int h = -3; h <= 3 && static_cast<int>(lines.size()) < P.lines; ++h)
      for (int k = -3; k <= 3 && static_cast<int>(lines.size()) < P.lines; ++k)
        for (int l = -3; l <= 3 && static_cast<int>(lines.size()) < P.lines; ++l) {
          const int first = h != 0 ? h : k != 0 ? k : l;
          if (first <= 0) continue;  // one of each pair +g, -g, and not 0 0 0
          const std::array<int, 3> hkl{h, k, l};
          auto pts = ConePoints(recip, Finv, M, P, d.pixel, hkl);
          if (pts.empty()) continue;
          SavedLine line;
          line.Hkl = {h, k, l};
          line.Points = pts;
          lines.push_back(line);
        }
    // Counted before the unusable groups go in, so the caller gets the usable lines only; these
    // can be fewer than P.lines.
    counts.push_back(static_cast<int>(lines.size()));
    if (p == 1 && d.add_unusable_lines) {
      SavedLine unindexed;  // not indexed, with points
      unindexed.Points = {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.7}};
      // The two insert positions need at least two lines in pattern 1; the extra groups end up
      // second and fourth.
      lines.insert(lines.begin() + 1, unindexed);
      SavedLine two;  // indexed, but two points give no cone axis
      two.Hkl = {1, 1, 1};
      two.Points = {{1.0, 1.0}, {2.0, 1.5}};
      lines.insert(lines.begin() + 3, two);
    }

    // The true parameters must lead from the file back to the truth: cl_true 30 with c 0.002 is
    // written as about 29.94, and a centre of 0.4 with delta 0.001 as about 0.37.
    const double cl_file = P.cl_true / (1 + P.c);
    const std::string name = "pattern" + std::to_string(p) + ".bmp";
    AddSavedPattern(project.SavedPatterns, name, static_cast<std::int16_t>(p), P.wavelength, cl_file,
                    P.pc_true[0] - cl_file * P.delta[0], P.pc_true[1] - cl_file * P.delta[1], P.euler_deg[0],
                    P.euler_deg[1], P.euler_deg[2], P.normal[0], P.normal[1], P.normal[2], P.width, P.height,
                    static_cast<std::int16_t>(lines.size()));
    project.PatternList.push_back(name);
    project.SavedLineData.Lines(static_cast<int>(p)) = lines;
  }
  WriteProjectFile(path, project);
  return counts;
}

std::unique_ptr<SolverWork> ReadForStrategy(int strategy, const std::string& path) {
  auto w = std::make_unique<SolverWork>();
  w->MODE = 1;
  w->STRATEGY = strategy;
  w->IDENTITY = la::Identity<3>();
  for (int i = 1; i <= 6; ++i) w->TMATRIX[i - 1][i - 1] = 1;
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile(path, kMaxProjectFileBytes);
  // The header comes first, because both pattern readers go on from where it leaves the shared
  // reader.
  READ_DATA_HEADER(in, *w);
  if (strategy <= 2) {
    READ_PATTERN_INTERSECTIONS(in, *w, nullptr);
    PrepareMetric(*w);
  } else {
    READ_PATTERN_LINES(in, *w);
  }
  return w;
}

}  // namespace mirvo::solver::test
