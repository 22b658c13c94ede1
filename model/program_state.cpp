/*
 * Fills the program state with its start-up values, keeps the lattice and its reciprocal basis in
 * step, and reads and writes a small flag file holding one integer. SetDefaults sets the lattice
 * through SetLatticeBasis, which stores both matrices or neither. Numerical and file errors of the
 * kinds caught here become return values: an empty optional, false or a default flag.
 */
#include "model/program_state.h"

#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "common/linalg_functions.h"
#include "common/text_item_reader.h"

#include <cstdio>
#include <limits>
#include <system_error>

namespace mirvo {

ProgramState::ProgramState() = default;
ProgramState::~ProgramState() = default;

// Builds the matrix of a cubic material: 166000 on the first three diagonal places, 79600 on the
// last three, 64000 between different indices of the first three, and 0 elsewhere.
Matrix6 DefaultStiffness() {
  Matrix6 C{};
  for (int i = 0; i < 3; ++i) {
    C[i][i] = 166000;
    C[i + 3][i + 3] = 79600;
    for (int j = 0; j < 3; ++j)
      if (j != i) C[i][j] = 64000;
  }
  return C;
}

void SetDefaults(ProgramState& S) {
  // The order is the start-up's; nothing in between depends on a later value.
  Matrix3 lattice{};
  for (int i = 0; i < 3; ++i) lattice[i][i] = 3.62;
  (void)SetLatticeBasis(S, lattice);  // a cubic lattice: always taken

  S.Wavelength = 1.54061;
  S.CameraLength = 21.77;
  S.PixelSize = 0.048;
  S.EulerAngles = {10, 20, 30};

  // Unit cell: one element (entry 62 of the element/ion list), four atoms of an fcc cell.
  S.ElementCount = 1;
  S.ElementNumbers[0] = 62;
  S.AtomCount[0] = 4;
  S.AtomXYZ[0][0] = {0.0f, 0.0f, 0.0f};
  S.AtomXYZ[0][1] = {0.0f, 0.5f, 0.5f};
  S.AtomXYZ[0][2] = {0.5f, 0.0f, 0.5f};
  S.AtomXYZ[0][3] = {0.5f, 0.5f, 0.0f};
  // Fills every entry, not just the four atoms in use, so an atom added later starts fully
  // occupied unless it is given another value.
  for (auto& element : S.Occupancy) element.fill(1.0f);
  S.LaueGroup = 1;
  S.SpecimenNormal = {0, 0, 1};
  S.MagneticRotation = 0;

  S.MaxMillerIndex = 4;
  S.MinIntensityRatio = 0.2f;
  S.NumberOfReflections = 40;

  S.TuneStepFactor = 1.03;
  S.TuneStepExponent = 0;

  S.StrainFixedCount = 0;
  // The count says how many leading entries of StressFixedParameters are in use; here those are
  // the three set below, 3, 4 and 5.
  S.StressFixedCount = 3;
  S.StressFixedParameters[0] = 3;
  S.StressFixedParameters[1] = 4;
  S.StressFixedParameters[2] = 5;
  S.PatternCentersFitted = false;
  S.CameraLengthsFitted = false;
  S.StrainFitStrategy = 3;
  S.StressFitStrategy = 3;
  S.ReportLevel = 0;
  S.StrainBounds.fill(200);
  S.StressBounds.fill(200);

  S.StiffnessTensor = DefaultStiffness();
  Matrix6 compliance{};
  // Inverted into a local matrix, so ComplianceTensor is replaced only by a complete inverse.
  // Stiffness and compliance must stay inverse to each other, so a change to one calls for a new
  // value of the other.
  if (la::InvertGaussJordan(6, S.StiffnessTensor, compliance)) S.ComplianceTensor = compliance;

  S.TransformationMatrix = la::Identity<6>();
  S.OneDScanState = 0;
  S.DiskSize = 2;
  S.ColorDetected = RgbToColour(255, 0, 0);
  S.ColorSimulated = RgbToColour(128, 0, 0);
  S.ColorMarking = RgbToColour(64, 0, 0);

  S.LinePointCount.fill(0);
  S.CurrentLineCount = 0;
  S.LastLineClosed = true;
  S.PointGrabbed = false;
  S.PatternCenter = {0, 0};

  S.ProfilesLoaded = false;

  S.LeaveOneOut = false;
  S.CanvasFontStep = 0;
  S.IndexingStrategy = 2;
  S.IndexingP1 = 3.0f;
  S.IndexingP2 = 3.0f;

  // 1800 seconds, the same half hour as kDefaultChildTimeLimitMs, which counts in milliseconds.
  S.ChildTimeLimitSeconds = 30 * 60;
}

namespace {

// A whole-item integer: optional blanks, an optional sign, digits, optional blanks.
bool ParseInt16Item(const std::string& text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::size_t end = text.size();
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (i == end) {
    value = 0;  // an empty item reads as 0
    return true;
  }
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == end) return false;
  long magnitude = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked after each digit, so a long run of digits cannot overflow the sum. 32768 itself must
    // pass here because "-32768" is valid; without the minus sign the range test below refuses it.
    if (magnitude > 32768) return false;
  }
  const long v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max()) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

std::optional<Matrix3> ReciprocalBasisOf(const Matrix3& Lattice) {
  try {
    return la::MatInverse3(Lattice);
  } catch (const la::MathError&) {
    return std::nullopt;
  }
}

// Each reason starts with a blank, ready to follow the caller's name for the lattice; an
// invertible lattice gives an empty text.
std::string NoReciprocalBasisReason(const Matrix3& Lattice) {
  switch (la::InverseFailureOf(Lattice)) {
    case la::InverseFailure::None:
      return {};
    case la::InverseFailure::NotFinite:
      return " has a component that is not a finite number";
    case la::InverseFailure::Singular:
      break;
    case la::InverseFailure::DeterminantBeyondRange:
      return " is not singular, but its volume (the determinant) cannot be computed within the range of "
             "double-precision numbers";
    case la::InverseFailure::InverseBeyondRange:
      return " is not singular, but its reciprocal basis cannot be computed within the range of double-precision "
             "numbers";
  }
  return " is singular (its basis vectors lie in one plane)";
}

// The inverse is computed before anything is stored, so a refused lattice leaves the previous pair
// intact. Writing LatticeBasis directly would leave ReciprocalBasis stale.
bool SetLatticeBasis(ProgramState& S, const Matrix3& Lattice) {
  const std::optional<Matrix3> reciprocal = ReciprocalBasisOf(Lattice);
  if (!reciprocal) return false;
  S.LatticeBasis = Lattice;
  S.ReciprocalBasis = *reciprocal;
  return true;
}

RunFlag ReadRunFlag(const std::string& Path) {
  RunFlag flag;
  try {
    TextItemReader reader = TextItemReader::OpenFile(Path, kRunFlagMaxBytes);
    if (reader.AtEnd()) {
      flag.present = true;  // an empty file: no question, but rewritten
      return flag;
    }
    int value = 0;
    // Text that is not a 16-bit integer leaves the flag at its defaults, the same result as a file
    // that cannot be read.
    if (ParseInt16Item(reader.ReadText(), value)) {
      flag.present = true;
      flag.value = value;
    }
  } catch (const TextReadError&) {
    flag = RunFlag{};
  }
  return flag;
}

bool WriteRunFlag(const std::string& Path, int Value) {
  try {
    // ParseInt16Item skips the leading blank when the file is read back. Value should fit 16 bits:
    // 40000 would be written, but ReadRunFlag would not accept it.
    WriteFileAtomically(Path, " " + std::to_string(Value) + "\r\n");
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace mirvo
