/*
 * Writes the text files that feed an external orientation search and parses the files that come
 * back, turning bad input into a ChainFileError that names the file. The writers collect complete
 * lines and pass them to WriteLines. The readers build an ItemFile and take items strictly in file
 * order, so one wrong skip count shifts every later value. Families and operations from two of the
 * readers are the input of the job writer, whose axis and angle form relies on the rotation checks
 * made while reading. No state is kept between calls.
 */
#include "workflow/orientation_chain_files.h"

#include "common/atomic_file.h"
#include "common/number_text.h"
#include "common/real_text.h"
#include "common/text_item_reader.h"
#include "model/program_state.h"

#include <cmath>
#include <system_error>
#include <variant>

namespace mirvo::workflow {

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.filename().string() + "\""; }

// An integer as the main program prints it: a blank or "-", the digits, one blank.
std::string IntegerText(long long n) { return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n) + " "; }

std::string Real(double x) { return SngToSciText(static_cast<float>(x)); }

// p_1 or p_2 within the range the Settings dialog keeps (NaN becomes its smallest value). Other
// values reach the job from a project file (its reader raises those below 0.1), and Falvon2
// takes them up to 90°: it tries every reflection direction within p of an axis, so at 90° a
// search of 32 lines against 40 families takes minutes, and already at 10° 32 random axes find
// reflections.
double BoundedIndexingParameter(float p) {
  // The order of the two calls decides what NaN becomes: fmax returns its other argument, so the
  // lower bound replaces it before fmin is reached. With the calls swapped, NaN would turn into
  // the largest value.
  return std::fmin(std::fmax(static_cast<double>(p), kSmallestIndexingParameter), kLargestIndexingParameter);
}

std::string Reals(std::initializer_list<double> values) {
  std::string line;
  for (double v : values) line += (line.empty() ? "" : " ") + Real(v);
  return line;
}

// The whole text is put together before the file is touched, and the last line gets its CR LF too.
// Only std::system_error is translated into a ChainFileError here; other exceptions pass through
// unchanged.
void WriteLines(const std::filesystem::path& Path, const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  try {
    WriteFileAtomically(Path, text);
  } catch (const std::system_error&) {
    throw ChainFileError(Quoted(Path) + " cannot be written in the program folder.");
  }
}

// The strict readers of one item: a number must stand where the layout has one. The item rule
// alone would read any text as 0, and a damaged file would then give a plausible orientation.
class ItemFile {
 public:
  // Open is static and takes the parameter because it runs before file_ exists. It therefore words
  // its own messages instead of using Damaged, which asks file_ for a line number.
  ItemFile(const std::filesystem::path& path, std::uint64_t maxBytes) : path_(path), file_(Open(path, maxBytes)) {}

  // The content of skipped items is not checked, but a file that ends among them is still reported
  // through Guard.
  void Skip(int n) {
    Guard([&] { file_.SkipItems(n); });
  }
  double Real(const char* what) {
    double value = 0;
    Guard([&] {
      const std::variant<std::string, double> item = file_.ReadVariant();
      // The type test has to come first, since std::get<double> throws on a text item. Infinities
      // and NaN are refused here, so callers can compare and cast the value without testing again.
      if (!std::holds_alternative<double>(item) || !std::isfinite(std::get<double>(item)))
        Damaged(std::string(what) + " is not a number");
      value = std::get<double>(item);
    });
    return value;
  }
  long long Integer(const char* what) {
    const double v = Real(what);
    // A value such as 12.5 differs from its rounded 12 and is refused, while 12.0 passes. The
    // magnitude limit lets callers narrow the result to a 32-bit integer without overflow.
    if (v != std::nearbyint(v) || std::fabs(v) > 2147483647.0) Damaged(std::string(what) + " is not an integer");
    return static_cast<long long>(v);
  }
  // Names the line of the item read last.
  [[noreturn]] void Damaged(const std::string& why) const {
    throw ChainFileError(Quoted(path_) + " is damaged (line " + std::to_string(file_.ItemLine()) + ": " + why + ").");
  }

 private:
  static TextItemReader Open(const std::filesystem::path& path, std::uint64_t maxBytes) {
    try {
      return TextItemReader::OpenFile(path, maxBytes);
    } catch (const TextReadError& e) {
      // The refusal text is placed after "it", so it has to read as the rest of that sentence. An
      // empty one means that no particular reason is known, and the general message is used.
      if (!e.Refusal().empty()) throw ChainFileError(Quoted(path) + " cannot be read: it " + e.Refusal() + ".");
      throw ChainFileError(Quoted(path) + " is missing or cannot be read.");
    }
  }
  // Runs one read and translates the reader's exceptions. A premature end gets its own sentence
  // without a line number; other read errors go through Damaged with the reader's own text.
  template <class F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const TextReadError& e) {
      if (e.IsEndOfFile()) throw ChainFileError(Quoted(path_) + " ends too early.");
      Damaged(e.what());
    }
  }

  std::filesystem::path path_;
  TextItemReader file_;
};

}  // namespace

std::string LaueGroupCodeLine(int LaueGroup) {
  static const char* const kCodes[11] = {"   7  1", "   7  5", "   6  1", "   6  5", "   4  1", "   4  5",
                                         "   5  1", "   5  5", "   3  1", "   2  1", "   1  1"};
  // Values outside the list are first mapped to 11, and then one is subtracted for the array
  // index. Group 1 takes index 0, "   7  1"; group 0 or 12 becomes 11 and takes index 10, "   1
  // 1".
  return kCodes[(LaueGroup >= 1 && LaueGroup <= 11 ? LaueGroup : 11) - 1];
}

void WriteBasisFile(const std::filesystem::path& Path, const core::Mat3& B) {
  const auto row = [&](int i) {
    return DblToSciText(B[i][0]) + " " + DblToSciText(B[i][1]) + " " + DblToSciText(B[i][2]);
  };
  // The precision comes from the diagonal elements, not from the vector lengths. A cubic basis
  // with 4 on the diagonal gives 12 / 1000 = 0.012.
  WriteLines(Path, {"#Lattice (basis) vectors:", " ", "First vector:", row(0), "Second vector:", row(1),
                    "Third vector: ", row(2), "Precision:", DblToSciText((B[0][0] + B[1][1] + B[2][2]) / 1000)});
}

void WriteSymmetryDat(const std::filesystem::path& Path, int LaueGroup) {
  WriteLines(Path, {"   1", LaueGroupCodeLine(LaueGroup)});
}

void WriteOrientationJob(const std::filesystem::path& Path, const OrientationJobData& Job) {
  std::vector<std::string> lines = {
      " ###################################################################",
      " #                                                                 #",
      " #  This is a MirvoCalc-based data file for the program Falvon2.   #",
      " #                                                                 #",
      " ###################################################################",
      " ",
      " _LatticeBasis",
  };
  for (const auto& row : Job.LatticeBasis) lines.push_back(Reals({row[0], row[1], row[2]}));
  lines.push_back(" ");
  lines.push_back(" _NumberOfFamiliesOfReflectingPlanes");
  // This count, like those of the operations and axes below, is taken from the same vector as the
  // lines that follow it, so the two cannot disagree.
  lines.push_back("   " + IntegerText(static_cast<long long>(Job.Families.size())));
  lines.push_back(" ");
  lines.push_back(" _FamiliesOfReflectingPlanes");
  for (const core::Hkl& h : Job.Families)
    lines.push_back(" " + IntegerText(h[0]) + IntegerText(h[1]) + IntegerText(h[2]));
  lines.push_back(" ");
  lines.push_back("  _NumberOfSymmetryOperations");
  lines.push_back(IntegerText(static_cast<long long>(Job.Operations.size())));
  lines.push_back(" ");
  lines.push_back(" _SymmetryOperations");
  for (const core::Mat3& S : Job.Operations) {
    core::Vec3 axis{};
    double angle = 0;
    core::MatrixToAxisAngle(S, axis, angle);
    // MatrixToAxisAngle gives radians and the job holds degrees, so a quarter turn of pi / 2 is
    // written as 90.
    lines.push_back(Reals({axis[0], axis[1], axis[2], angle * 180 / core::Pi}));
  }
  lines.push_back(" ");
  lines.push_back(" _IndexingStrategy");
  lines.push_back("   " + IntegerText(Job.IndexingStrategy + 1));
  lines.push_back(" ");
  lines.push_back(" _ParametersOfStrategy");
  lines.push_back("   " + Real(BoundedIndexingParameter(Job.IndexingP1)) + " " +
                  Real(BoundedIndexingParameter(Job.IndexingP2)));
  lines.push_back(" ");
  lines.push_back(" _PrintComputationTime");
  lines.push_back("    0");
  lines.push_back("  ");
  lines.push_back(" _NumberOfPatterns");
  lines.push_back("    1");
  lines.push_back("  ");
  lines.push_back(" _PatternData");
  lines.push_back(" Pattern no 1");
  lines.push_back("   " + IntegerText(static_cast<long long>(Job.Axes.size())));
  for (const core::Vec3& u : Job.Axes) lines.push_back(Reals({u[0], u[1], u[2]}));
  WriteLines(Path, lines);
}

std::vector<core::Hkl> ReadReflectsFile(const std::filesystem::path& Path) {
  ItemFile file(Path, kReflectsFileMaxBytes);
  file.Skip(2);
  const long long n = file.Integer("the number of families");
  // The count is checked before it sizes the vector. A negative one cast to std::size_t would
  // otherwise ask for an enormous allocation.
  if (n < 1 || n > kMaxReflectionFamilies)
    file.Damaged(std::to_string(n) + " families; 1 to " + std::to_string(kMaxReflectionFamilies) + " are allowed");
  file.Skip(1);
  std::vector<core::Hkl> families(static_cast<std::size_t>(n));
  for (core::Hkl& h : families)
    for (auto& index : h) index = static_cast<std::int32_t>(file.Integer("a Miller index"));
  return families;
}

std::vector<core::Mat3> ReadSymmetryPrp(const std::filesystem::path& Path) {
  ItemFile file(Path, kSymmetryPrpMaxBytes);
  file.Skip(2);
  // Both codes are read only to move past them and to make sure that integers stand there; their
  // values are dropped.
  file.Integer("the first code");
  file.Integer("the second code");
  const long long n = file.Integer("the number of operations");
  if (n < 1 || n > kMaxSymmetryOperations)
    file.Damaged(std::to_string(n) + " operations; 1 to " + std::to_string(kMaxSymmetryOperations) + " are allowed");
  std::vector<core::Mat3> operations(static_cast<std::size_t>(n));
  for (core::Mat3& S : operations) {
    file.Skip(1);
    for (auto& row : S)
      for (double& v : row) v = file.Real("a matrix element");
    // A rotation: the axis and angle written into the job mean nothing otherwise.
    const core::Mat3 P = core::MatMul(core::Transposed(S), S);
    // Element (i, j) of P is the dot product of columns i and j of S, which is 1 on the diagonal
    // and 0 elsewhere for a rotation. The tolerance admits rounded digits: 0.5 and 0.866 in one
    // column give 0.999956, which passes, while 0.5 and 0.87 give 1.0069 and are refused.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (std::fabs(P[i][j] - (i == j ? 1.0 : 0.0)) > 1e-4) file.Damaged("an operation is no rotation");
    // After the test above the determinant is close to +1 or -1, so its sign alone tells a
    // rotation from a reflection or inversion.
    if (core::Det3(S) < 0) file.Damaged("an operation is no proper rotation");
  }
  return operations;
}

OrientationSearchResult ReadOrientationResult(const std::filesystem::path& Path) {
  ItemFile file(Path, kOrientationResultMaxBytes);
  file.Skip(8);
  OrientationSearchResult result;
  result.Indexed = static_cast<int>(file.Integer("the number of indexed lines"));
  for (double& a : result.EulerAngles) {
    a = file.Real("an Euler angle");
    // Bunge angles of any convention lie within one turn either way; more is no orientation.
    if (!(std::fabs(a) <= kMaxEulerAngleDegrees))
      file.Damaged("the Euler angle " + LongRealText(a) + " lies beyond one turn, -360 to 360 degrees");
  }
  // All three angles must match the marker -1, so a result such as (-1, 45, 30) still counts as
  // found. The marker itself lies within one turn and passes the check above. The count of indexed
  // lines is tested only for a found orientation, so a failed search with 0 lines is returned
  // normally.
  result.Found = !(std::fabs(result.EulerAngles[0] + 1) <= 0.0001 && std::fabs(result.EulerAngles[1] + 1) <= 0.0001 &&
                   std::fabs(result.EulerAngles[2] + 1) <= 0.0001);
  // An orientation is found through the lines it indexes.
  if (result.Found && result.Indexed < 1)
    file.Damaged("an orientation with " + std::to_string(result.Indexed) + " indexed lines");
  return result;
}

}  // namespace mirvo::workflow
