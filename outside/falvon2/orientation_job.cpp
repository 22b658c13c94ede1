/*
 * Turns the text of a search job into a checked OrientationJob and writes the result of the search
 * as a short report. ReadOrientationJob loads the file within a size limit and passes it to
 * ParseOrientationJob, which looks up each key from the start of the text, so the keys may stand
 * in any order. Counts are read and bounded before the lists they govern, and the lattice is
 * checked before it is inverted for the families. Errors met on the way, from the file or from a
 * number, leave as OrientationJobError with the job's name or the faulty value.
 */
#include "outside/falvon2/orientation_job.h"

#include "common/fortran_format.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "common/whole_file.h"
#include "outside/chain/chain_files.h"

#include <cmath>
#include <optional>
#include <string>

namespace mirvo::outside {

namespace {

// Blanks and tabs go from both ends, but a carriage return only from the back, where a CR LF line
// leaves one. Without that, no key of a CR LF file would match.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads the values that follow one key.
class KeyedReader {
 public:
  // Only a view of the text is kept, so the text must outlive this object; the name is owned.
  KeyedReader(std::string_view text, std::string name) : text_(text), name_(std::move(name)) {}

  // A reader placed just after the line of Key, or none when the job has no such line.
  std::optional<fio::FreeFormatReader> At(std::string_view key) const {
    // Each lookup begins at the top with a fresh reader, and the first line equal to the key wins.
    // A second line with the same key is never reached.
    fio::FreeFormatReader reader = fio::FreeFormatReader::FromText(text_, name_);
    while (!reader.AtEnd())
      if (Trimmed(reader.ReadRecord()) == key) return reader;
    return std::nullopt;
  }
  // Unlike At, this also begins the statement, so the caller can fetch values at once and they may
  // run over several lines.
  fio::FreeFormatReader Required(std::string_view key) const {
    std::optional<fio::FreeFormatReader> reader = At(key);
    if (!reader) throw OrientationJobError(name_ + " has no key " + std::string(key) + ".");
    reader->BeginStatement();
    return *reader;
  }

 private:
  std::string_view text_;
  std::string name_;
};

double Finite(double v, const std::string& what) {
  if (!std::isfinite(v)) throw OrientationJobError(what + " is not finite.");
  return v;
}

// The bounds are inclusive. Checking here keeps a damaged count from driving a long loop or a
// large allocation further on.
int CountIn(fio::FreeFormatReader& reader, int low, int high, const std::string& what) {
  const int n = reader.NextInt();
  if (n < low || n > high)
    throw OrientationJobError(what + " is " + std::to_string(n) + "; " + std::to_string(low) + " to " +
                              std::to_string(high) + " are allowed.");
  return n;
}

// The length of a vector of finite components, without the overflow of the sum of squares
// (1e308 1e308 1e308 has the length 1.7e308, not infinity); infinite only when the length itself
// lies beyond the range of doubles.
double Length(const la::Vec3& v) { return std::hypot(v[0], v[1], v[2]); }

// R(n, w)ᵀ, R the right-handed rotation by w about the axis n (of finite length; a zero axis
// stands for no rotation).
la::Mat3 FrameRotation(la::Vec3 n, double w) {
  // Builds c·I + (1 − c)·n·nᵀ first and then adds the skew part with the signs of the transpose.
  // For n = (0 0 1) and w = 90°, c = 0 and s = 1 give the rows (0 1 0), (-1 0 0), (0 0 1), which
  // take the vector (0 1 0) to (1 0 0).
  const double length = Length(n);
  if (!(length > 0)) return la::Identity<3>();
  for (double& x : n) x /= length;
  const double c = std::cos(w), s = std::sin(w);
  la::Mat3 R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = (i == j ? c : 0.0) + (1 - c) * n[i] * n[j];
  // + s·[n]×, then transposed: the skew part changes sign.
  R[0][1] += s * n[2];
  R[0][2] -= s * n[1];
  R[1][0] -= s * n[2];
  R[1][2] += s * n[0];
  R[2][0] += s * n[1];
  R[2][1] -= s * n[0];
  return R;
}

std::string TooLarge(const std::string& name) {
  return name + " is larger than " + std::to_string(kMaxJobBytes / 1024) + " KB, more than any job of at most " +
         std::to_string(kMaxFamilies) + " families and " + std::to_string(kMaxLines) + " lines.";
}

}  // namespace

OrientationJob ParseOrientationJob(std::string_view Text, const std::string& Name) {
  // ReadOrientationJob already limits the file size; this test covers callers that pass text
  // directly.
  if (Text.size() > kMaxJobBytes) throw OrientationJobError(TooLarge(Name));
  // The main program ends every line it writes: a job without a line end at its end was cut,
  // and a number cut inside the last line ("5.773503E-01" cut to "5.773503E-0") would read as another one.
  if (fio::FreeFormatReader::FromText(Text, Name).EndsInsideRecord())
    throw OrientationJobError(Name + " ends inside a record: it may be truncated.");
  const KeyedReader keys(Text, Name);
  OrientationJob job;
  try {
    {
      fio::FreeFormatReader r = keys.Required("_LatticeBasis");
      for (auto& row : job.LatticeBasis)
        for (double& v : row) v = Finite(r.NextReal(), "A lattice vector component");
      // The volume is tested for overflow before it is tested for zero: three finite vectors can
      // still have an infinite or NaN determinant, and each case gets its own message. The inverse
      // taken for the families relies on both tests.
      const double volume = core::Det3(job.LatticeBasis);
      if (!std::isfinite(volume))
        throw OrientationJobError("The lattice vectors of " + Name + " span a volume beyond the range of numbers.");
      if (!(std::fabs(volume) > 0)) throw OrientationJobError("The lattice vectors of " + Name + " are coplanar.");
    }
    // Declared outside the blocks because the count and the list stand under separate keys, each
    // read with its own reader.
    int families = 0;
    {
      fio::FreeFormatReader r = keys.Required("_NumberOfFamiliesOfReflectingPlanes");
      families = CountIn(r, 1, kMaxFamilies, "The number of families");
    }
    {
      fio::FreeFormatReader r = keys.Required("_FamiliesOfReflectingPlanes");
      // The reciprocal matrix serves only to check the families here; the job itself keeps the
      // plain indices.
      const la::Mat3 reciprocal = core::MatInverse3(job.LatticeBasis);
      for (int f = 0; f < families; ++f) {
        core::Hkl h;
        for (auto& i : h) i = r.NextInt();
        if (h == core::Hkl{0, 0, 0}) throw OrientationJobError("Family " + std::to_string(f + 1) + " is (0 0 0).");
        // Its direction is taken from its reciprocal-lattice vector, which must have a length.
        core::Vec3 g;
        core::MillerToReciprocal(reciprocal, h, g);
        // Length uses hypot, so a vector is refused only when its components or its true length
        // leave the range of doubles, not because a square overflowed.
        if (!std::isfinite(Length(g)))
          throw OrientationJobError("Family " + std::to_string(f + 1) +
                                    " has a reciprocal-lattice vector beyond the range of numbers.");
        job.Families.push_back(h);
      }
    }
    int operations = 0;
    {
      fio::FreeFormatReader r = keys.Required("_NumberOfSymmetryOperations");
      operations = CountIn(r, 1, kMaxSymmetryOperations, "The number of symmetry operations");
    }
    {
      fio::FreeFormatReader r = keys.Required("_SymmetryOperations");
      for (int k = 0; k < operations; ++k) {
        la::Vec3 axis;
        for (double& v : axis) v = Finite(r.NextReal(), "A rotation axis");
        // Finite components can still have an infinite length, and dividing by it in FrameRotation
        // would turn the axis into zeros.
        if (!std::isfinite(Length(axis)))
          throw OrientationJobError("Rotation axis " + std::to_string(k + 1) + " is longer than the range of numbers.");
        const double angle = Finite(r.NextReal(), "A rotation angle");
        // The file gives degrees and FrameRotation takes radians. What is stored is the transposed
        // matrix, so a reader of Operations must not transpose again.
        job.Operations.push_back(FrameRotation(axis, angle * la::kDegree));
      }
    }
    {
      fio::FreeFormatReader r = keys.Required("_IndexingStrategy");
      job.Strategy = CountIn(r, 1, 4, "The indexing strategy");
    }
    {
      fio::FreeFormatReader r = keys.Required("_ParametersOfStrategy");
      job.P1 = Finite(r.NextReal(), "p1");
      job.P2 = Finite(r.NextReal(), "p2");
      static_assert(kSmallestTolerance == 1e-4 && kLargestTolerance == 90, "the message below names the bounds");
      for (double p : {job.P1, job.P2})
        if (!(p >= kSmallestTolerance && p <= kLargestTolerance))
          throw OrientationJobError("The parameters of the strategy must lie between 0.0001 and 90 degrees.");
    }
    // This key is optional: when it is absent the default of false stays. Any non-zero integer
    // switches the output on.
    if (std::optional<fio::FreeFormatReader> r = keys.At("_PrintComputationTime")) {
      r->BeginStatement();
      job.PrintComputationTime = r->NextInt() != 0;
    }
    {
      fio::FreeFormatReader r = keys.Required("_NumberOfPatterns");
      // The value is read only to be checked, since the job structure has room for the axes of a
      // single pattern.
      CountIn(r, 1, 1, "The number of patterns");
    }
    {
      // At is used instead of Required because a label line stands between the key and the
      // numbers. It has to be consumed as a whole record before the statement begins, or its words
      // would be read as the line count.
      std::optional<fio::FreeFormatReader> r = keys.At("_PatternData");
      if (!r) throw OrientationJobError(Name + " has no key _PatternData.");
      r->ReadRecord();  // "Pattern no 1"
      r->BeginStatement();
      // Zero lines are accepted, so Axes may be empty and the search has to cope with that.
      const int lines = CountIn(*r, 0, kMaxLines, "The number of lines");
      for (int k = 0; k < lines; ++k) {
        la::Vec3 u;
        for (double& v : u) v = Finite(r->NextReal(), "A cone axis");
        const double length = Length(u);
        if (!(length > 0)) throw OrientationJobError("Cone axis " + std::to_string(k + 1) + " is zero.");
        // A length of 1.0005 passes and is divided out below, while 1.002 is refused. The zero
        // test above comes first only to give a clearer message.
        if (!(std::fabs(length - 1) <= kAxisLengthTolerance))
          throw OrientationJobError("Cone axis " + std::to_string(k + 1) + " is no unit vector (its length is " +
                                    fio::FreeReal(length) + ").");
        for (double& v : u) v /= length;
        job.Axes.push_back(u);
      }
    }
  } catch (const fio::FortranIoError& e) {
    // One handler covers every block, so a missing or malformed number anywhere in the job is
    // reported in the same form. The OrientationJobErrors thrown inside the blocks carry their own
    // text.
    throw OrientationJobError(Name + " cannot be read: " + e.what());
  }
  return job;
}

OrientationJob ReadOrientationJob(const std::filesystem::path& Path) {
  std::string text;
  try {
    // A larger file, or anything but a regular file, is refused unread.
    text = ReadWholeFile(Path, kMaxJobBytes);
  } catch (const WholeFileError& e) {
    // Too large is told apart first so that it reads the same as the message from
    // ParseOrientationJob; the remaining refusals quote the reader's own description.
    if (e.Why() == WholeFileError::Reason::TooLarge) throw OrientationJobError(TooLarge(Path.filename().string()));
    if (e.Refused()) throw OrientationJobError("\"" + Path.string() + "\" " + e.Problem() + ".");
    throw OrientationJobError("\"" + Path.string() + "\" cannot be opened.");
  }
  // The text is a local that lives until the parse returns, which satisfies the view held by
  // KeyedReader; the job copies out numbers only.
  return ParseOrientationJob(text, Path.filename().string());
}

void WriteOrientationResult(const std::filesystem::path& Path, const OrientationResult& Result,
                            const std::string& JobName) {
  // There must be exactly eight text records without commas, because the main program skips eight
  // items before it reads numbers. Adding or removing a line here would shift the result.
  std::vector<std::string> records{
      "Falvon2: orientation search from cone axes",
      "Job file: " + JobName,
      fio::Record().Text("Lines in the job: ").I(Result.LineCount, 4).str(),
      fio::Record().Text("Lines indexed: ").I(Result.Indexed, 4).str(),
      fio::Record().Text("Mean deviation of the indexed axes (degrees): ").F(Result.MeanDeviation, 8, 4).str(),
      fio::Record().Text("Computation time (seconds): ").F(Result.Seconds, 9, 3).str(),
      Result.Found ? "Orientation found: Bunge angles; microscope frame to crystal frame"
                   : "No orientation indexes enough lines",
      "  Indexed         phi1          Phi         phi2  (degrees)",
  };
  fio::Record last;
  // Without a solution the line is forced to 0 and three times -1, whatever Result holds, so a
  // best attempt that fell short shows up only in the text line "Lines indexed" above.
  last.I(Result.Found ? Result.Indexed : 0, 9);
  for (double a : Result.EulerDegrees) last.F(Result.Found ? a : -1.0, 13, 6);
  records.push_back(last.str());
  WriteRecordsAtomically(Path, records);
}

}  // namespace mirvo::outside
