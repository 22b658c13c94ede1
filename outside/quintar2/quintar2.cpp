#include "core/quintar2.h"

#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "common/linalg.h"
#include "common/scattering_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kElements = 16;
constexpr int kAtoms = 128;
constexpr double kExtinct = 1e-10;  // I/Imax below this is a kinematic extinction
using mirvo::la::kTwoPi;

std::string lastError;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A list longer than its capacities allow: the one failure that a smaller largest Miller index
// or a larger smallest intensity ratio mends.
struct TooLong : Failure {
  using Failure::Failure;
};

// Waasmaier–Kirfel coefficients of one record: f0(s) = c + Σ a_i·exp(−b_i·s²).
struct ScatteringFactor {
  std::array<double, 5> a{};
  double c = 0;
  std::array<double, 5> b{};
  double At(double s) const {
    double f = c;
    for (int i = 0; i < 5; ++i) f += a[i] * std::exp(-b[i] * s * s);
    return f;
  }
};

// Every record of the table in the current folder, read by the table's one reader.
std::vector<ScatteringFactor> ReadTable() {
  const mirvo::ScatteringTable table = mirvo::ReadScatteringTable(mirvo::kScatteringTableFile);
  if (!table.Read())
    throw Failure(std::string("the scattering-factor table ") + mirvo::kScatteringTableFile + " " + table.Problem);
  std::vector<ScatteringFactor> factors;
  for (const mirvo::ScatteringRecord& r : table.Records) factors.push_back({r.A, r.C, r.B});
  return factors;
}

using Matrix = std::array<std::array<double, 3>, 3>;

double Determinant(const Matrix& A) {
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

// Inverse of the matrix whose rows are the lattice vectors: its columns are the reciprocal
// vectors (no factor 2π), so g = B·(h, k, l).
Matrix Reciprocal(const Matrix& L) {
  const double d = Determinant(L);
  Matrix B;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
      B[i][j] = (L[r1][c1] * L[r2][c2] - L[r1][c2] * L[r2][c1]) / d;
    }
  return B;
}

struct Entry {
  int h, k, l;
  double gLength;  // 1/Å
  double intensity;
};

std::string Fixed(double v, int decimals) {
  char buffer[400];  // room for every double in fixed notation
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A column of an entry line: right-aligned in Width, and never touching the column before it, so
// that an index or a spacing wider than its column (of a lattice with rows of 1e4 Å and more)
// still reads as an item of its own.
std::string Column(std::string text, int width) {
  if (static_cast<int>(text.size()) < width)
    text.insert(0, width - text.size(), ' ');
  else
    text.insert(0, 1, ' ');
  return text;
}

void WriteList(const std::vector<Entry>& entries, double imax, float ratio) {
  std::string text = "Kinematic reflection list (Quintar_2)\r\n";
  text += std::to_string(entries.size()) + " reflections with I/Imax >= " + Fixed(ratio, 6) + "\r\n";
  text += "    h    k    l        d/A      I/Imax\r\n";
  for (const Entry& e : entries)
    text += Column(std::to_string(e.h), 5) + Column(std::to_string(e.k), 5) + Column(std::to_string(e.l), 5) +
            Column(Fixed(1.0 / e.gLength, 5), 11) + Column(Fixed(e.intensity / imax, 6), 12) + "\r\n";
  try {
    mirvo::WriteFileAtomically(mirvo::kListHkl, text);
  } catch (const std::system_error& e) {
    std::error_code ignored;
    throw Failure(std::string(mirvo::kListHkl) + " cannot be written in the folder " +
                  fs::current_path(ignored).string() + ": " + e.code().message());
  }
}

// The crystal of one call, checked, with its scattering factors and reciprocal basis.
struct Atom {
  int element;
  double x, y, z, occupancy;
};
struct Crystal {
  Matrix L{};  // rows: the lattice vectors (Å)
  Matrix B{};  // columns: the reciprocal vectors (1/Å), g = B·(h, k, l)
  std::vector<Atom> atoms;
  std::vector<ScatteringFactor> f0;  // per element
  double lambda = 0;                 // Å
  float minRatio = 0;
};

Crystal Checked(const float* basis, int elementCount, const std::int32_t* atomCount, const std::int32_t* elementNumbers,
                const float* atomXYZ, const float* occupancy, int maxMiller, int option, float minRatio,
                float wavelength) {
  Crystal c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      c.L[i][j] = basis[i + 3 * j];
      if (!std::isfinite(c.L[i][j])) throw Failure("the lattice basis is not finite");
    }
  const double volume = std::fabs(Determinant(c.L));
  if (!(volume > 1e-6)) throw Failure("the lattice vectors are coplanar");
  if (elementCount < 1 || elementCount > kElements) throw Failure("the number of elements is not 1 to 16");
  if (option != 1) throw Failure("only option 1 (kinematic structure factors) is known");
  if (maxMiller < 1) throw Failure("the largest Miller index is below 1");
  if (!(wavelength > 0.0f) || !std::isfinite(wavelength)) throw Failure("the wavelength is not positive");
  if (!std::isfinite(minRatio)) throw Failure("the smallest intensity ratio is not a number");

  for (int e = 0; e < elementCount; ++e) {
    if (atomCount[e] < 1 || atomCount[e] > kAtoms)
      throw Failure("element " + std::to_string(e + 1) + " does not have 1 to 128 atoms");
    for (int a = 0; a < atomCount[e]; ++a) {
      Atom atom{e, atomXYZ[e + kElements * a], atomXYZ[e + kElements * a + kElements * kAtoms],
                atomXYZ[e + kElements * a + 2 * kElements * kAtoms], occupancy[e + kElements * a]};
      if (!std::isfinite(atom.x) || !std::isfinite(atom.y) || !std::isfinite(atom.z) || !std::isfinite(atom.occupancy))
        throw Failure("an atom of element " + std::to_string(e + 1) + " has no finite position or occupancy");
      c.atoms.push_back(atom);
    }
  }

  const std::vector<ScatteringFactor> table = ReadTable();
  c.f0.resize(elementCount);
  for (int e = 0; e < elementCount; ++e) {
    if (elementNumbers[e] < 1 || elementNumbers[e] > mirvo::kScatteringTableEntries)
      throw Failure("element number " + std::to_string(elementNumbers[e]) + " has no record in " +
                    mirvo::kScatteringTableFile);
    c.f0[e] = table[elementNumbers[e] - 1];
  }
  c.B = Reciprocal(c.L);
  c.lambda = wavelength;
  c.minRatio = minRatio;
  return c;
}

// The work of one enumeration, in (h, k) rows looked at and (h k l) visited: at most what the
// whole cube of indices up to 40 holds, (2·40 + 1)³, whose (81³ − 1)/2 Friedel-unique points other
// than (0 0 0) are the capacity kQuintar2MaxWithinReach. A crystal whose reflections within reach
// fit the capacity needs far less (the cube of indices up to 40 seen at a wavelength that reaches
// all of them takes 269042): only a lattice whose rows meet the limit's sphere in slivers, or
// whose bounds rounding cannot tell, comes near it.
constexpr double kMaxEnumerationWork = 81.0 * 81.0 * 81.0;

// Visits, h, k, l ascending, every Friedel-unique (h k l) with |h|, |k|, |l| up to maxMiller that
// forms a cone (λ|g|/2 < 1): the reflections within reach. Only the indices the Bragg limit
// |g| < 2/λ allows are looked at, whatever maxMiller says: |h| = |a·g| ≤ |a|·|g| bounds h (and k
// likewise), and for each h, k the l of the points inside the limit's sphere lie around the foot
// of the perpendicular from the origin to the line g(l). Every bound has slack for rounding, and
// each point is tested as the whole cube's points would be, so exactly the same reflections come
// out, in the same order. The bounds are computed and compared in double before they become
// indices; a row whose bounds are not finite (a lattice so extreme that its squares overflow) is
// visited whole, from −maxMiller to maxMiller, and left to the test of each point. Visit returns
// false to stop. Returns false, having visited nothing more, as soon as the work would pass
// kMaxEnumerationWork.
template <class Visit>
bool ForEachWithinReach(const Crystal& c, int maxMiller, Visit&& visit) {
  const double limit = 2.0 / c.lambda;  // 1/Å
  const double M = maxMiller;
  const auto bound = [&](const std::array<double, 3>& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * limit + 1.0;
    return n < M ? static_cast<int>(n) : maxMiller;  // n ≥ 1: the cast takes a value below maxMiller
  };
  const int hMax = bound(c.L[0]), kMax = bound(c.L[1]);
  const double cc = c.B[0][2] * c.B[0][2] + c.B[1][2] * c.B[1][2] + c.B[2][2] * c.B[2][2];
  const double slack = 1e-9 * limit * limit;  // far above the rounding of the squares below
  // Every row counts, before any is looked at; then each row's l as it comes.
  double work = kMax + 1.0 + hMax * (2.0 * kMax + 1.0);
  if (work > kMaxEnumerationWork) return false;
  for (int h = 0; h <= hMax; ++h)  // one member of each Friedel pair: the first non-zero index positive
    for (int k = h == 0 ? 0 : -kMax; k <= kMax; ++k) {
      double u[3];
      for (int i = 0; i < 3; ++i) u[i] = c.B[i][0] * h + c.B[i][1] * k;
      const double uc = u[0] * c.B[0][2] + u[1] * c.B[1][2] + u[2] * c.B[2][2];
      const double gap = limit * limit - (u[0] * u[0] + u[1] * u[1] + u[2] * u[2] - uc * uc / cc);
      if (gap < -slack) continue;  // the line passes outside the sphere
      const double foot = -uc / cc, half = std::sqrt((std::max(gap, 0.0) + slack) / cc);
      double low = std::max(std::floor(foot - half) - 1.0, -M);
      double high = std::min(std::ceil(foot + half) + 1.0, M);
      if (!std::isfinite(foot) || !std::isfinite(half)) low = -M, high = M;
      if (!(low <= high)) continue;  // the l of the sphere lie beyond maxMiller
      work += high - low + 1;
      if (work > kMaxEnumerationWork) return false;
      // Both ends lie within ±maxMiller; l is wider than an int so that it may pass INT_MAX.
      for (std::int64_t l = static_cast<int>(low); l <= static_cast<int>(high); ++l) {
        const std::int64_t first = h != 0 ? h : (k != 0 ? k : l);
        if (first <= 0) continue;
        double g[3];
        for (int i = 0; i < 3; ++i) g[i] = c.B[i][0] * h + c.B[i][1] * k + c.B[i][2] * static_cast<double>(l);
        const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        if (!(c.lambda * length / 2.0 < 1.0)) continue;  // no cone
        if (!visit(h, k, static_cast<int>(l), length)) return true;
      }
    }
  return true;
}

// The reflections within reach for maxMiller, counted up to one more than the capacity; one more
// than the capacity as well when counting them would take more work than the list may cost.
int CountWithinReach(const Crystal& c, int maxMiller) {
  int count = 0;
  if (!ForEachWithinReach(c, maxMiller, [&](int, int, int, double) { return ++count <= kQuintar2MaxWithinReach; }))
    return kQuintar2MaxWithinReach + 1;
  return count;
}

// The largest Miller index up to maxMiller whose reflections within reach fit the capacity
// (their number, and the work of counting them, grow with the index); 0 when not even index 1
// fits.
int LargestFittingIndex(const Crystal& c, int maxMiller) {
  if (CountWithinReach(c, maxMiller) <= kQuintar2MaxWithinReach) return maxMiller;
  int fits = 0, fails = maxMiller;
  while (fails - fits > 1) {
    const int middle = fits + (fails - fits) / 2;
    (CountWithinReach(c, middle) <= kQuintar2MaxWithinReach ? fits : fails) = middle;
  }
  return fits;
}

// The reflections within reach with their intensities, and the strongest intensity.
std::vector<Entry> Candidates(const Crystal& c, int maxMiller, double& imax) {
  std::vector<Entry> candidates;
  ForEachWithinReach(c, maxMiller, [&](int h, int k, int l, double length) {
    candidates.push_back({h, k, l, length, 0.0});
    return true;
  });
  const int elementCount = static_cast<int>(c.f0.size());
  std::vector<double> f(elementCount);
  imax = 0;
  for (Entry& e : candidates) {
    const double s = e.gLength / 2.0;
    for (int el = 0; el < elementCount; ++el) f[el] = c.f0[el].At(s);
    std::complex<double> F = 0.0;
    for (const Atom& atom : c.atoms) {
      const double phase = kTwoPi * (e.h * atom.x + e.k * atom.y + e.l * atom.z);
      F += atom.occupancy * f[atom.element] * std::complex<double>(std::cos(phase), std::sin(phase));
    }
    e.intensity = std::norm(F);
    imax = std::max(imax, e.intensity);
  }
  return candidates;
}

std::vector<Entry> Listed(const std::vector<Entry>& candidates, double imax, float minRatio) {
  std::vector<Entry> entries;
  for (const Entry& e : candidates) {
    const double ratio = e.intensity / imax;
    if (ratio >= kExtinct && ratio >= minRatio) entries.push_back(e);
  }
  return entries;
}

void Build(const Crystal& c, int maxMiller) {
  if (CountWithinReach(c, maxMiller) > kQuintar2MaxWithinReach)
    throw TooLong("Miller indices up to " + std::to_string(maxMiller) + " put more than " +
                  std::to_string(kQuintar2MaxWithinReach) +
                  " reflections within reach of the wavelength; indices up to " +
                  std::to_string(LargestFittingIndex(c, maxMiller)) + " fit");
  double imax = 0;
  const std::vector<Entry> candidates = Candidates(c, maxMiller, imax);
  if (!(imax > 0.0)) throw Failure("no reflection of the crystal forms a cone at this wavelength");

  std::vector<Entry> entries = Listed(candidates, imax, c.minRatio);
  if (entries.empty()) throw Failure("no reflection reaches the smallest intensity ratio");
  if (static_cast<int>(entries.size()) > kQuintar2MaxEntries)
    throw TooLong("the list would hold " + std::to_string(entries.size()) + " entries, more than " +
                  std::to_string(kQuintar2MaxEntries));

  // Intensities compared to nine significant digits, so that symmetry-equivalent reflections
  // (equal up to rounding) fall under the tie rule; the keys make the order strict and fixed.
  auto intensityKey = [imax](const Entry& e) { return std::llround(e.intensity / imax * 1e9); };
  // The key fits a long long for every wavelength above 2e-10 Å (|g| < 2/λ); at shorter ones
  // the longest lengths tie.
  auto lengthKey = [](const Entry& e) { return std::llround(std::min(e.gLength * 1e9, 9e18)); };
  std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
    const auto ix = intensityKey(x), iy = intensityKey(y);
    if (ix != iy) return ix > iy;
    const auto gx = lengthKey(x), gy = lengthKey(y);
    if (gx != gy) return gx < gy;
    if (x.h != y.h) return x.h > y.h;
    if (x.k != y.k) return x.k > y.k;
    return x.l > y.l;
  });
  WriteList(entries, imax, c.minRatio);
}

}  // namespace

extern "C" int Create_Quintar_2(const float* basis, const std::int32_t* elementCount, const std::int32_t* atomCount,
                                const std::int32_t* elementNumbers, const float* atomXYZ, const float* occupancy,
                                const std::int32_t* maxMillerIndex, const std::int32_t* option,
                                const float* minIntensityRatio, const float* wavelength) {
  lastError.clear();
  try {
    Build(Checked(basis, *elementCount, atomCount, elementNumbers, atomXYZ, occupancy, *maxMillerIndex, *option,
                  *minIntensityRatio, *wavelength),
          *maxMillerIndex);
    return 0;
  } catch (const TooLong& e) {
    lastError = e.what();
    return kQuintar2ListTooLong;
  } catch (const std::exception& e) {
    lastError = e.what();
  } catch (...) {
    lastError = "unexpected failure";
  }
  return 1;
}

extern "C" int Quintar2_MeasureList(const float* basis, const std::int32_t* elementCount, const std::int32_t* atomCount,
                                    const std::int32_t* elementNumbers, const float* atomXYZ, const float* occupancy,
                                    const std::int32_t* maxMillerIndex, const std::int32_t* option,
                                    const float* minIntensityRatio, const float* wavelength, std::int32_t* withinReach,
                                    std::int32_t* entries, std::int32_t* largestIndex) {
  lastError.clear();
  try {
    const Crystal c = Checked(basis, *elementCount, atomCount, elementNumbers, atomXYZ, occupancy, *maxMillerIndex,
                              *option, *minIntensityRatio, *wavelength);
    *withinReach = CountWithinReach(c, *maxMillerIndex);
    *largestIndex = LargestFittingIndex(c, *maxMillerIndex);
    *entries = 0;
    if (*withinReach <= kQuintar2MaxWithinReach) {
      double imax = 0;
      const std::vector<Entry> candidates = Candidates(c, *maxMillerIndex, imax);
      if (imax > 0.0) *entries = static_cast<std::int32_t>(Listed(candidates, imax, c.minRatio).size());
    }
    return 0;
  } catch (const std::exception& e) {
    lastError = e.what();
  } catch (...) {
    lastError = "unexpected failure";
  }
  return 1;
}

extern "C" const char* Quintar2_LastError() { return lastError.c_str(); }
