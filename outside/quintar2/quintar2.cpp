#include "core/quintar2.h"

#include "common/exchange_files.h"
#include "common/linalg.h"
#include "common/text_item_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kElements = 16;
constexpr int kAtoms = 128;
constexpr int kTableHeaderItems = 89;
constexpr int kTableRecords = 211;
constexpr double kExtinct = 1e-10;  // I/Imax below this is a kinematic extinction
using mirvo::la::kTwoPi;

std::string lastError;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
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

std::vector<double> ParseNumbers(const std::string& text) {
  std::vector<double> values;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) break;
    if (*p == '+') ++p;
    double v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || !std::isfinite(v)) return {};
    values.push_back(v);
    p = next;
  }
  return values;
}

// The table as the element list reads it: 89 header items, then per record four items whose
// last holds a1 … a5 c b1 … b5.
std::vector<ScatteringFactor> ReadTable() {
  std::vector<ScatteringFactor> table;
  try {
    mirvo::TextItemReader file = mirvo::TextItemReader::OpenFile(mirvo::kScatteringTableFile);
    file.SkipItems(kTableHeaderItems);
    for (int r = 1; r <= kTableRecords; ++r) {
      file.SkipItems(3);
      const std::vector<double> v = ParseNumbers(file.ReadText());
      if (v.size() != 11)
        throw Failure(std::string("record ") + std::to_string(r) + " of " + mirvo::kScatteringTableFile +
                      " does not hold eleven coefficients");
      ScatteringFactor f;
      for (int i = 0; i < 5; ++i) {
        f.a[i] = v[i];
        f.b[i] = v[6 + i];
      }
      f.c = v[5];
      table.push_back(f);
    }
  } catch (const mirvo::TextReadError& e) {
    if (e.Why() == mirvo::TextReadError::Reason::CannotOpen)
      throw Failure(std::string("the scattering-factor table ") + mirvo::kScatteringTableFile + " is missing");
    throw Failure(std::string("the scattering-factor table ") + mirvo::kScatteringTableFile +
                  " is short or damaged (" + e.what() + ")");
  }
  return table;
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

std::string Fixed(double v, int decimals, int width) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string Integer(int v, int width) {
  std::string text = std::to_string(v);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

void WriteList(const std::vector<Entry>& entries, double imax, float ratio) {
  const fs::path target = mirvo::kListHkl;
  const fs::path temporary = std::string(mirvo::kListHkl) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure(std::string("cannot write ") + temporary.string());
    out << "Kinematic reflection list (Quintar_2)\r\n";
    out << entries.size() << " reflections with I/Imax >= " << Fixed(ratio, 6, 0) << "\r\n";
    out << "    h    k    l        d/A      I/Imax\r\n";
    for (const Entry& e : entries)
      out << Integer(e.h, 5) << Integer(e.k, 5) << Integer(e.l, 5) << Fixed(1.0 / e.gLength, 5, 11)
          << Fixed(e.intensity / imax, 6, 12) << "\r\n";
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw Failure(std::string("cannot write ") + temporary.string());
    }
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, error);
    throw Failure(std::string("cannot replace ") + target.string());
  }
}

void Build(const float* basis, int elementCount, const std::int32_t* atomCount, const std::int32_t* elementNumbers,
           const float* atomXYZ, const float* occupancy, int maxMiller, int option, float minRatio, float wavelength) {
  Matrix L;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      L[i][j] = basis[i + 3 * j];
      if (!std::isfinite(L[i][j])) throw Failure("the lattice basis is not finite");
    }
  const double volume = std::fabs(Determinant(L));
  if (!(volume > 1e-6)) throw Failure("the lattice vectors are coplanar");
  if (elementCount < 1 || elementCount > kElements) throw Failure("the number of elements is not 1 to 16");
  if (option != 1) throw Failure("only option 1 (kinematic structure factors) is known");
  if (maxMiller < 1 || maxMiller > kQuintar2MaxMillerIndex)
    throw Failure("the largest Miller index is not 1 to " + std::to_string(kQuintar2MaxMillerIndex));
  if (!(wavelength > 0.0f) || !std::isfinite(wavelength)) throw Failure("the wavelength is not positive");
  if (!std::isfinite(minRatio)) throw Failure("the smallest intensity ratio is not a number");

  struct Atom {
    int element;
    double x, y, z, occupancy;
  };
  std::vector<Atom> atoms;
  for (int e = 0; e < elementCount; ++e) {
    if (atomCount[e] < 1 || atomCount[e] > kAtoms)
      throw Failure("element " + std::to_string(e + 1) + " does not have 1 to 128 atoms");
    for (int a = 0; a < atomCount[e]; ++a) {
      Atom atom{e, atomXYZ[e + kElements * a], atomXYZ[e + kElements * a + kElements * kAtoms],
                atomXYZ[e + kElements * a + 2 * kElements * kAtoms], occupancy[e + kElements * a]};
      if (!std::isfinite(atom.x) || !std::isfinite(atom.y) || !std::isfinite(atom.z) || !std::isfinite(atom.occupancy))
        throw Failure("an atom of element " + std::to_string(e + 1) + " has no finite position or occupancy");
      atoms.push_back(atom);
    }
  }

  const std::vector<ScatteringFactor> table = ReadTable();
  std::vector<ScatteringFactor> f0(elementCount);
  for (int e = 0; e < elementCount; ++e) {
    if (elementNumbers[e] < 1 || elementNumbers[e] > kTableRecords)
      throw Failure("element number " + std::to_string(elementNumbers[e]) + " has no record in " +
                    mirvo::kScatteringTableFile);
    f0[e] = table[elementNumbers[e] - 1];
  }

  const Matrix B = Reciprocal(L);
  std::vector<Entry> candidates;
  std::vector<double> f(elementCount);
  const double lambda = wavelength;
  for (int h = -maxMiller; h <= maxMiller; ++h)
    for (int k = -maxMiller; k <= maxMiller; ++k)
      for (int l = -maxMiller; l <= maxMiller; ++l) {
        // One member of each Friedel pair: the first non-zero index positive.
        const int first = h != 0 ? h : (k != 0 ? k : l);
        if (first <= 0) continue;
        double g[3];
        for (int i = 0; i < 3; ++i) g[i] = B[i][0] * h + B[i][1] * k + B[i][2] * l;
        const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        if (lambda * length / 2.0 >= 1.0) continue;  // no cone
        const double s = length / 2.0;
        for (int e = 0; e < elementCount; ++e) f[e] = f0[e].At(s);
        std::complex<double> F = 0.0;
        for (const Atom& atom : atoms) {
          const double phase = kTwoPi * (h * atom.x + k * atom.y + l * atom.z);
          F += atom.occupancy * f[atom.element] * std::complex<double>(std::cos(phase), std::sin(phase));
        }
        candidates.push_back({h, k, l, length, std::norm(F)});
      }
  double imax = 0;
  for (const Entry& e : candidates) imax = std::max(imax, e.intensity);
  if (!(imax > 0.0)) throw Failure("no reflection of the crystal forms a cone at this wavelength");

  std::vector<Entry> entries;
  for (const Entry& e : candidates) {
    const double ratio = e.intensity / imax;
    if (ratio >= kExtinct && ratio >= minRatio) entries.push_back(e);
  }
  if (entries.empty()) throw Failure("no reflection reaches the smallest intensity ratio");
  if (static_cast<int>(entries.size()) > kQuintar2MaxEntries)
    throw Failure("the list would hold " + std::to_string(entries.size()) + " entries, more than " +
                  std::to_string(kQuintar2MaxEntries));

  // Intensities compared to nine significant digits, so that symmetry-equivalent reflections
  // (equal up to rounding) fall under the tie rule; the keys make the order strict and fixed.
  auto intensityKey = [imax](const Entry& e) { return std::llround(e.intensity / imax * 1e9); };
  auto lengthKey = [](const Entry& e) { return std::llround(e.gLength * 1e9); };
  std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
    const auto ix = intensityKey(x), iy = intensityKey(y);
    if (ix != iy) return ix > iy;
    const auto gx = lengthKey(x), gy = lengthKey(y);
    if (gx != gy) return gx < gy;
    if (x.h != y.h) return x.h > y.h;
    if (x.k != y.k) return x.k > y.k;
    return x.l > y.l;
  });
  WriteList(entries, imax, minRatio);
}

}  // namespace

extern "C" int Create_Quintar_2(const float* basis, const std::int32_t* elementCount, const std::int32_t* atomCount,
                                const std::int32_t* elementNumbers, const float* atomXYZ, const float* occupancy,
                                const std::int32_t* maxMillerIndex, const std::int32_t* option,
                                const float* minIntensityRatio, const float* wavelength) {
  lastError.clear();
  try {
    Build(basis, *elementCount, atomCount, elementNumbers, atomXYZ, occupancy, *maxMillerIndex, *option,
          *minIntensityRatio, *wavelength);
    return 0;
  } catch (const std::exception& e) {
    lastError = e.what();
  } catch (...) {
    lastError = "unexpected failure";
  }
  return 1;
}

extern "C" const char* Quintar2_LastError() { return lastError.c_str(); }
