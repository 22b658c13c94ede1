#include "solver/data_reader.h"

#include "common/cone_geometry.h"
#include "common/exchange_files.h"
#include "common/free_format_reader.h"
#include "solver/cone_geometry.h"

#include <cmath>
#include <string>

namespace mirvo::solver {

namespace {

using la::kDegree;

[[noreturn]] void Refuse(const fio::FreeFormatReader& in, const std::string& what) {
  throw SolverFailure("The solver data file " + in.name() + " cannot be used: " + what + " (record " +
                      std::to_string(in.RecordNumber()) + ").");
}

int ReadCount(fio::FreeFormatReader& in, const char* what) {
  int n = 0;
  in.Read(n);
  if (n < 0) Refuse(in, std::string("negative ") + what);
  return n;
}

// One line group: the index record, the point count and the point records. Returns false for a
// line that is not indexed (0 0 0), whose points are skipped. For an indexed line the indices,
// the count and the points are returned (at most kMaxPoints; more is refused).
bool ReadLineGroup(fio::FreeFormatReader& in, int p, int line, int hkl[3], int& count, double* x, double* y) {
  in.Read(hkl[0], hkl[1], hkl[2]);
  count = ReadCount(in, "number of points");
  if (hkl[0] == 0 && hkl[1] == 0 && hkl[2] == 0) {
    in.Skip(count);
    return false;
  }
  if (count > kMaxPoints)
    Refuse(in, "line " + std::to_string(line) + " of pattern " + std::to_string(p) + " has " + std::to_string(count) +
                   " points, more than " + std::to_string(kMaxPoints));
  for (int k = 0; k < count; ++k) in.Read(x[k], y[k]);
  return true;
}

}  // namespace

fio::FreeFormatReader OpenDataFile(const std::string& path) {
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile(path, kMaxProjectFileBytes);
  if (in.EndsInsideRecord())
    throw SolverFailure("The solver data file " + path +
                        " cannot be used: the file ends inside a record: it may be truncated.");
  return in;
}

void READ_DATA_HEADER(fio::FreeFormatReader& in, SolverWork& w) {
  in.Skip(5);  // dash line, version line, dash line, empty, "Lattice parameters : "
  for (auto& row : w.BASIS) in.Read(row[0], row[1], row[2]);
  in.Skip(2);  // empty, "Number of elements : "
  w.NELEM = ReadCount(in, "number of elements");
  if (w.NELEM > kMaxElements)
    Refuse(in, std::to_string(w.NELEM) + " elements, more than " + std::to_string(kMaxElements));
  in.Skip(1);
  for (int e = 0; e < w.NELEM; ++e) {
    in.Skip(1);  // "     Element number : "
    in.Read(w.ELEM_Z[e]);
    in.Skip(2);  // empty, "          Number of atoms : "
    w.ELEM_NATOMS[e] = ReadCount(in, "number of atoms");
    in.Skip(2);  // empty, "          Atom locations and occupancy : "
    in.Skip(w.ELEM_NATOMS[e]);
  }
  in.Skip(5);  // empty, "Laue group : ", its record, empty, "Stiffness tensor : "
  for (auto& row : w.STIFF) in.Read(row[0], row[1], row[2], row[3], row[4], row[5]);
  const double c11 = w.STIFF[0][0];
  for (auto& row : w.STIFF)
    for (double& c : row) c /= c11;
  in.Skip(11);  // kinematic settings, "Pixel size : "
  in.Read(w.PIXEL_SIZE);
  in.Skip(7);  // empty, "Odds and ends : ", three records, empty, "Path : "
  // The folder record is taken as raw text: a folder name may hold an apostrophe or a comma,
  // which a quoted free-format read would take for the end of the text or of the item.
  std::string path = in.ReadRecord();
  const auto first = path.find_first_not_of(" \t");
  const auto last = path.find_last_not_of(" \t");
  path = (first == std::string::npos) ? std::string() : path.substr(first, last - first + 1);
  if (path.size() >= 2 && path.front() == '\'' && path.back() == '\'') path = path.substr(1, path.size() - 2);
  w.DATA_PATH = path.substr(0, 256);
  in.Skip(2);  // empty, "Number of analyzed patterns : "
  in.Read(w.NPAT);
  if (w.NPAT < 1 || w.NPAT > kMaxPatterns)
    Refuse(in, std::to_string(w.NPAT) + " patterns; 1 to " + std::to_string(kMaxPatterns) + " are allowed");
  in.Skip(1);

  // Entries of 1e200 are finite, but their metric (and every cone built from it) is not.
  for (const Vec3& row : w.BASIS)
    for (double b : row)
      if (!std::isfinite(b)) Refuse(in, "the lattice basis holds a value that is not a finite number");
  for (const Vec3& row : la::MatMul(w.BASIS, la::Transposed(w.BASIS)))
    for (double g : row)
      if (!std::isfinite(g)) Refuse(in, "the metric of the lattice basis overflows (its vectors are far too long)");
  int status = 0;
  INVMAT(w.BASIS, w.RECIP, kTiny, status);
  if (status != 0)
    throw SolverFailure("Determinant in SUBROUTINE INVMAT = 0. Vectors of the crystal basis are coplanar.");
  // The cube root of |det|: a left-handed basis has a negative determinant and the same cell
  // volume, so the length scale of the objectives must not depend on the handedness.
  w.LENGTH_SCALE = std::pow(std::fabs(DET3(w.RECIP)), 0.3333333333333333) * 0.125;
  bool usable = std::isfinite(w.LENGTH_SCALE) && w.LENGTH_SCALE > 0;
  for (const Vec3& row : w.RECIP)
    for (double r : row) usable = usable && std::isfinite(r);
  if (!usable) Refuse(in, "the cell volume of the lattice basis is beyond the range of numbers");
}

int ReadPatternHead(fio::FreeFormatReader& in, SolverWork& w, int p) {
  PatternData& P = w.pat[p - 1];
  in.Skip(5);  // dash line, "Pattern name : ", name, empty, "Wavelength : "
  in.Read(P.WAVELEN);
  in.Skip(2);
  in.Read(P.CAMLEN);
  in.Skip(2);
  in.Read(P.PC_X, P.PC_Y);
  in.Skip(2);
  double phi1 = 0, Phi = 0, phi2 = 0;
  in.Read(phi1, Phi, phi2);
  in.Skip(2);
  in.Read(P.NORMAL[0], P.NORMAL[1], P.NORMAL[2]);
  // Only the direction of the normal counts: its tilts come from the unit vector (a normal of
  // length 1.5 would otherwise take the arc sine of 1.5). hypot does not overflow.
  const double length = std::hypot(P.NORMAL[0], P.NORMAL[1], P.NORMAL[2]);
  if (!(length > 0) || !std::isfinite(length))
    Refuse(in, "the specimen normal of pattern " + std::to_string(p) + " is zero or not a finite vector");
  for (double& c : P.NORMAL) c /= length;
  in.Skip(2);
  in.Read(P.PAT_SIZE[0], P.PAT_SIZE[1]);
  in.Skip(2);
  const int lines = ReadCount(in, "number of lines");
  in.Skip(1);
  EULER_TO_MATRIX(phi1 * kDegree, Phi * kDegree, phi2 * kDegree, P.ORIENT);
  return lines;
}

int LineConeAxis(int count, const double* x, const double* y, double pc_x, double pc_y, double camlen, Vec3& axis) {
  if (count < 3) return -1;
  double rx[kMaxPoints], ry[kMaxPoints], rz[kMaxPoints];
  for (int k = 0; k < count; ++k) {
    const Vec3 e = RayFromPictureCentre(x[k], y[k], pc_x, pc_y, camlen);
    const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    rx[k] = e[0] / len;
    ry[k] = e[1] / len;
    rz[k] = e[2] / len;
  }
  int status = 0;
  FIT_CONE_AXIS(count, rx, ry, rz, axis, status);
  if (status == 0 && !std::isfinite(axis[0] + axis[1] + axis[2])) status = -1;
  return status;
}

bool HasBraggCone(const Mat3& RECIP, const int hkl[3], double wavelength) {
  const Vec3 g = la::MatVec(RECIP, {double(hkl[0]), double(hkl[1]), double(hkl[2])});
  return wavelength * la::Norm(g) / 2 <= 1;
}

void ReadKeptLines(fio::FreeFormatReader& in, PatternData& P, int p, int lines, const Mat3& RECIP, Vec3* axes) {
  P.NLINES_IDX = 0;
  P.LINES_LEFT_OUT = 0;
  int m = 0, indexed = 0;
  for (int line = 1; line <= lines; ++line) {
    int hkl[3] = {0, 0, 0};
    int count = 0;
    double x[kMaxPoints], y[kMaxPoints];
    if (!ReadLineGroup(in, p, line, hkl, count, x, y)) continue;
    if (++indexed > kMaxLines)
      Refuse(in, "pattern " + std::to_string(p) + " has more than " + std::to_string(kMaxLines) + " indexed lines");
    Vec3 axis{};
    LeftOutReason why = LeftOutReason::TooFewPoints;
    bool kept = false;
    if (count < 3)
      why = LeftOutReason::TooFewPoints;
    else if (!HasBraggCone(RECIP, hkl, P.WAVELEN))
      why = LeftOutReason::BeyondBraggLimit;
    else if (LineConeAxis(count, x, y, P.PC_X, P.PC_Y, P.CAMLEN, axis) != 0)
      why = LeftOutReason::NoCone;
    else
      kept = true;
    if (!kept) {
      LeftOutLine& out = P.LEFT_OUT[P.LINES_LEFT_OUT++];
      out.LINE = line;
      for (int i = 0; i < 3; ++i) out.HKL[i] = hkl[i];
      out.WHY = why;
      continue;
    }
    for (int i = 0; i < 3; ++i) P.HKL[m][i] = hkl[i];
    P.NPTS[m] = count;
    for (int k = 0; k < count; ++k) {
      P.PT_X[m][k] = x[k];
      P.PT_Y[m][k] = y[k];
    }
    if (axes != nullptr) axes[m] = axis;
    ++m;
  }
  P.NLINES_IDX = m;
}

void READ_PATTERN_LINES(fio::FreeFormatReader& in, SolverWork& w) {
  for (PatternData& P : w.pat) {
    P.NLINES_IDX = 0;
    P.LINES_LEFT_OUT = 0;
  }
  for (int p = 1; p <= w.NPAT; ++p) {
    PatternData& P = w.pat[p - 1];
    ReadKeptLines(in, P, p, ReadPatternHead(in, w, p), w.RECIP, nullptr);
    for (int m = 0; m < P.NLINES_IDX; ++m)
      P.GVEC[m] = la::MatVec(w.RECIP, {double(P.HKL[m][0]), double(P.HKL[m][1]), double(P.HKL[m][2])});
  }
}

}  // namespace mirvo::solver
