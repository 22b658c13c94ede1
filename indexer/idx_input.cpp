/*
 * Reads a keyed text into an IndexingRun and refuses input that the search could not use.
 * ReadRecords looks for records that start with an underscore, ParseKey reads, checks, stores and
 * echoes the values that follow, and once the text is used up the reflections are checked as a
 * set. Keys act in the order they stand: the count has to precede the vectors, and the wavelength
 * and kappa axis angle have to precede the angles converted with them. The reflection arrays must
 * already have their full size, which SET_DEFAULTS gives them. Refused input ends in StopRun{1}
 * after a console message.
 */
#include "indexer/idx_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "common/linalg.h"
#include "indexer/records.h"
#include "indexer/run_files.h"

namespace tessal {

namespace {

using mirvo::fio::FortranIoError;
using mirvo::fio::FreeFormatReader;

using mirvo::la::kDegree;

// A key whose value statement could not be read: the caller reports "Error reading ".
struct ReadFailure {};

// Error code c selects entry c - 1, and ParseKey passes the codes as plain numbers. Inserting or
// removing an entry in the middle would give every later code the wrong text.
const char* const kMessages[30] = {
    "The number of reflections exceeds the upper limit.",
    "The number of reflections is smaller than the limit of 4.",
    "The parameter TypeOfPeriodogram out of the bounds [-4,4].",
    "The parameter TypeOfPeriodogram must be non-negative when TestVolumes are UserProvided.",
    "The largest allowed Miller index out of the bounds [4,100].",
    "MinVolumeOfPrimitiveCell is too small.",
    "MinVolumeOfPrimitiveCell is larger than MaxVolumeOfPrimitiveCell.",
    "The ratio (MaxVolumeOfPrimitiveCell/MinVolumeOfPrimitiveCell) is too small.",
    "FractionOfSupportingReflections is too large.",
    "FractionOfSupportingReflections is too small.",
    "Integer for von Mises-type function in ranking is out of range.",
    "Integer for ExtentOfTheSearch is too large.",
    "Integer for ExtentOfTheSearch is too small.",
    "TheMainCriterion is too large.",
    "TheMainCriterion is too small.",
    "WeightsForSortingBases_1 is negative.",
    "WeightsForSortingBases_2 is negative.",
    "WeightsForSortingBases are too small.",
    "Integer for MaxNumberOfSavedBases is too large.",
    "Integer for MaxNumberOfSavedBases is too small.",
    "Integer for SortSolutionsByQualityVsVolume is too large.",
    "Integer for SortSolutionsByQualityVsVolume is too small.",
    "Integer for Save_LePage is too large.",
    "Integer for Save_LePage is too small.",
    "Integer for CreateLogFile is too large.",
    "Integer for CreateLogFile is too small.",
    "The parameter Wavelength out of the bounds.",
    "The number of UserProvidedTestVolumes is too small.",
    "The number of UserProvidedTestVolumes is too large.",
    "Some of UserProvidedTestVolumes are too small.",
};

// Prints the text as it is, so callers write any "Error: " prefix themselves. It does not return,
// and callers rely on that by having no return of their own after it.
[[noreturn]] void StopWith(IndexingRun& run, const std::string& text) {
  run.console.Line(rec::Free(text));
  throw StopRun{1};
}

void Echo(IndexingRun& run, const std::string& record) { run.console.Line(record); }

// A value outside its bounds, reported as REPORT_INPUT_ERROR reports the key table's.
[[noreturn]] void ReportBound(IndexingRun& run, const std::string& text) {
  run.console.Line("");
  run.console.Line("");
  run.console.Line(rec::Free("Error: " + text));
  run.console.Line("");
  run.console.Line("");
  throw StopRun{1};
}

// A measured value in a message: six significant digits, "E" for the exponent.
std::string Brief(double v) {
  // The longest such text, like -1.23457e-308, has 13 characters, so the buffer is large enough
  // and the error code of to_chars is not examined. 0.0000123456789 comes out as 1.23457E-05.
  char text[32];
  std::string out(text, std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr);
  for (char& c : out)
    if (c == 'e') c = 'E';
  return out;
}

// Both ends belong to the range. A NaN fails both comparisons and so counts as not writable.
bool Writable(double volume) { return volume >= kSmallestWritableVolume && volume <= kLargestWritableVolume; }

std::string WritableVolumes() {
  return "the range " + rec::Real(kSmallestWritableVolume) + " to " + rec::Real(kLargestWritableVolume) +
         " cubic angstrom (the cell volumes the results file can write)";
}

// Reads one value statement; any failure of the statement (end of file, a malformed value)
// makes the key unreadable.
template <class... T>
void ReadStatement(FreeFormatReader& in, T&... values) {
  try {
    in.Read(values...);
  } catch (const FortranIoError&) {
    throw ReadFailure{};
  }
}

// List and length are written together because the later checks use the stored length instead of
// computing it again. The index must be below the size the arrays already have; nothing is
// appended.
void StoreReflection(IndexingRun& run, int i, const Vec3& g) {
  run.ReflectionList[i] = g;
  run.ReflectionLength[i] = VNORM(g);
}

// Runs only after the last vector was read, so ReflectionsRead equals the count only for a
// complete block. ReadRecords depends on this to notice missing vectors. All reflections start as
// active, in file order.
void FinishReflections(IndexingRun& run) {
  const int N = run.N();
  run.ActiveReflections.resize(N);
  for (int i = 0; i < N; ++i) run.ActiveReflections[i] = i;
  run.ActiveCount = N;
  run.ReflectionsRead = N;
}

// Returns false for an unknown key.
bool ParseKey(IndexingRun& run, FreeFormatReader& in, const std::string& key) {
  // Each single setting is assigned only after its bound checks, which leave by an exception, so a
  // refused value does not replace the earlier one. The reflection blocks differ: they store each
  // vector as it is read.
  Settings& s = run.s;
  if (key == "_Wavelength") {
    double v;
    ReadStatement(in, v);
    if (v > 99999999.0 || v <= 0.0) REPORT_INPUT_ERROR(run, 27);
    s.Wavelength = v;
    Echo(run, " Wavelength : " + rec::X(34) + fio::FormatF(v, 14, 6));
  } else if (key == "_NumberOfReflections") {
    int n;
    ReadStatement(in, n);
    if (n > kMaxReflections) REPORT_INPUT_ERROR(run, 1);
    if (n < 4) REPORT_INPUT_ERROR(run, 2);
    s.NumberOfReflections = n;
    // The count also sets the fraction: 24 or fewer reflections give 0.5, 100 give 0.12. A
    // _FractionOfSupportingReflections that stands before the count is therefore overwritten.
    s.FractionOfSupportingReflections = std::min(0.5, 12.0 / n);
    run.ReflectionsRead = 0;  // the vectors must follow this count
    Echo(run, " Number of reflections : " + rec::X(31) + fio::FormatI(n, 6));
  } else if (key == "_Reflections") {
    for (int i = 0; i < run.N(); ++i) {
      double x, y, z;
      ReadStatement(in, x, y, z);
      StoreReflection(run, i, {x, y, z});
    }
    FinishReflections(run);
  } else if (key == "_ReflectionsThetaPhiChi") {
    for (int i = 0; i < run.N(); ++i) {
      double theta, phi, chi;
      ReadStatement(in, theta, phi, chi);
      // Uses the wavelength known at this point. A _Wavelength that follows later does not change
      // vectors already stored.
      StoreReflection(run, i, THETA_PHI_CHI_TO_VECTOR(s.Wavelength, theta, phi, chi));
    }
    FinishReflections(run);
  } else if (key == "_AngleOfKappaAxis") {
    double a;
    ReadStatement(in, a);
    s.AngleOfKappaAxis = a;
    Echo(run, " Angle of kappa axis : " + rec::X(30) + fio::FormatF(a, 9, 2));
  } else if (key == "_ReflectionsThetaPhiKappa") {
    for (int i = 0; i < run.N(); ++i) {
      double theta, phi, kappa;
      ReadStatement(in, theta, phi, kappa);
      // The conversion overwrites its angle arguments with radians, so it gets a fresh copy for
      // each reflection. Passing the setting itself would convert it again every time: 50 degrees
      // would become 0.873, then 0.0152.
      double alpha = s.AngleOfKappaAxis;
      StoreReflection(run, i, THETA_PHI_KAPPA_TO_VECTOR(s.Wavelength, alpha, theta, phi, kappa));
    }
    FinishReflections(run);
  } else if (key == "_TypeOfPeriodogram") {
    int t;
    ReadStatement(in, t);
    if (t < -4 || t > 4) REPORT_INPUT_ERROR(run, 3);
    // Positive types have no effect with user test volumes and are accepted; a negative type
    // asks for a periodogram that is never computed then.
    if (t < 0 && run.UserTestVolumesGiven) REPORT_INPUT_ERROR(run, 4);
    s.TypeOfPeriodogram = t;
    Echo(run, " The parameter TypeOfPeriodogram : " + rec::X(24) + fio::FormatI(t, 3));
  } else if (key == "_MaxAllowedMillerIndex") {
    int m;
    ReadStatement(in, m);
    if (m < 4 || m > 100) REPORT_INPUT_ERROR(run, 5);
    s.MaxAllowedMillerIndex = m;
    Echo(run, " The largest allowed Miller index : " + rec::X(23) + fio::FormatI(m, 3));
  } else if (key == "_MinMaxVolumeOfPrimitiveCell") {
    double vmin, vmax;
    ReadStatement(in, vmin, vmax);
    // This bound comes first because the ratio test below divides by vmin.
    if (vmin < kFloatEpsilon) REPORT_INPUT_ERROR(run, 6);
    if (vmin > vmax) REPORT_INPUT_ERROR(run, 7);
    // Limits of 200 and 300 just pass with a ratio of 1.5; 200 and 290 give 1.45 and are refused.
    if (vmax / vmin < 1.5) REPORT_INPUT_ERROR(run, 8);
    if (!Writable(vmin) || !Writable(vmax))
      ReportBound(run, "The limits on the volume of the primitive cell must lie in " + WritableVolumes() + ".");
    s.MinVolumeOfPrimitiveCell = vmin;
    s.MaxVolumeOfPrimitiveCell = vmax;
    // With this flag set, ReadRecords skips its check of the automatic volume range.
    run.VolumeLimitsGiven = true;
    Echo(run, " Limits on volume of primitive cell :" + fio::FormatF(vmin, 12, 1) + "," + fio::FormatF(vmax, 12, 1));
  } else if (key == "_UserProvidedTestVolumes") {
    std::vector<double> volumes;
    try {
      in.BeginStatement();
      const int m = in.NextInt();
      // The counterpart of the check under _TypeOfPeriodogram, for a file that gives the type
      // first. Together they refuse the pair in either order. The count is checked here too,
      // before any volume is read, which bounds the loop below.
      if (s.TypeOfPeriodogram < 0) REPORT_INPUT_ERROR(run, 4);
      if (m <= 0) REPORT_INPUT_ERROR(run, 28);
      if (m > kMaxTestVolumes) REPORT_INPUT_ERROR(run, 29);
      for (int i = 0; i < m; ++i) volumes.push_back(in.NextReal());
    } catch (const FortranIoError&) {
      throw ReadFailure{};
    }
    for (double v : volumes)
      if (v < 1.1920928955078125e-05) REPORT_INPUT_ERROR(run, 30);
    for (double v : volumes)
      if (!Writable(v)) ReportBound(run, "The UserProvidedTestVolumes must lie in " + WritableVolumes() + ".");
    // Replaces the volumes of an earlier key, and only after all new ones have passed. They are
    // stored as reciprocals, so 500 cubic angstrom becomes 0.002.
    run.TestVolumes.clear();
    for (double v : volumes) run.TestVolumes.push_back(1.0 / v);
    run.UserTestVolumesGiven = true;
    Echo(run, " User provided volumes : " + rec::X(36) + rec::L1(true));
  } else if (key == "_FractionOfSupportingReflections") {
    double f;
    ReadStatement(in, f);
    if (f > 1.0) REPORT_INPUT_ERROR(run, 9);
    if (f < 1e-07) REPORT_INPUT_ERROR(run, 10);
    s.FractionOfSupportingReflections = f;
    Echo(run, " Supporting reflections (fraction) : " + rec::X(20) + fio::FormatF(f, 5, 3));
  } else if (key == "_vonMisesTypeFunctionInRanking") {
    int k;
    ReadStatement(in, k);
    // Accepts -9 to 0 and 10. The values 1 to 9 are refused here although VON_MISES_TABLE has a
    // branch that covers them.
    if ((k < -9 || k > 0) && k != 10) REPORT_INPUT_ERROR(run, 11);
    s.vonMisesTypeFunctionInRanking = k;
    // The table has to be rebuilt with the setting, otherwise it would keep the shape of the
    // previous k.
    VON_MISES_TABLE(k, run.VonMisesTable);
    Echo(run, " Type of function for ranking reflections : " + rec::X(15) + fio::FormatI(k, 3));
  } else if (key == "_ExtentOfTheSearch") {
    int e;
    ReadStatement(in, e);
    if (e > 5) REPORT_INPUT_ERROR(run, 12);
    if (e < 0) REPORT_INPUT_ERROR(run, 13);
    s.ExtentOfTheSearch = e;
    Echo(run, " Extent of search : " + rec::X(40) + fio::FormatI(e, 2));
  } else if (key == "_TheMainCriterion") {
    double c;
    ReadStatement(in, c);
    if (c > 0.3) REPORT_INPUT_ERROR(run, 14);
    if (c < 0.03) REPORT_INPUT_ERROR(run, 15);
    s.TheMainCriterion = c;
    Echo(run, " Limit on deviation from integer Miller indices : " + rec::X(7) + fio::FormatF(c, 5, 3));
  } else if (key == "_WeightsForSortingBases") {
    double w1, w2;
    ReadStatement(in, w1, w2);
    if (w1 < 0) REPORT_INPUT_ERROR(run, 16);
    if (w2 < 0) REPORT_INPUT_ERROR(run, 17);
    // One weight may be zero, but not both.
    if (w1 + w2 < 2.220446049250313e-16) REPORT_INPUT_ERROR(run, 18);
    s.WeightsForSortingBases[0] = w1;
    s.WeightsForSortingBases[1] = w2;
    Echo(run, " Weights for sorting the bases : " + rec::X(14) + fio::FormatF(w1, 7, 3) + "," + fio::FormatF(w2, 7, 3));
  } else if (key == "_MaxNumberOfSavedBases") {
    int n;
    ReadStatement(in, n);
    if (n > kStoreCapacity) REPORT_INPUT_ERROR(run, 19);
    if (n <= 0) REPORT_INPUT_ERROR(run, 20);
    s.MaxNumberOfSavedBases = n;
    Echo(run, " Number of solutions to be saved  : " + rec::X(23) + fio::FormatI(n, 3));
  } else if (key == "_SortSolutionsByQualityVsVolume") {
    int n;
    ReadStatement(in, n);
    if (n > 3) REPORT_INPUT_ERROR(run, 21);
    if (n < 0) REPORT_INPUT_ERROR(run, 22);
    s.SortSolutionsByQualityVsVolume = n;
    Echo(run, " The way of sorting solutions in output file : " + rec::X(14) + fio::FormatI(n, 1));
  } else if (key == "_SaveLePage") {
    int n;
    ReadStatement(in, n);
    if (n > 128) REPORT_INPUT_ERROR(run, 23);
    if (n < 0) REPORT_INPUT_ERROR(run, 24);
    s.SaveLePage = n;
    Echo(run, " Save in LePage.inp : " + rec::X(37) + fio::FormatI(n, 3));
  } else if (key == "_CreateLogFile") {
    int n;
    ReadStatement(in, n);
    if (n > 1) REPORT_INPUT_ERROR(run, 25);
    if (n < 0) REPORT_INPUT_ERROR(run, 26);
    s.CreateLogFile = n;
    Echo(run, " Log file : " + rec::X(47) + fio::FormatI(n, 3));
  } else {
    // ReadRecords treats this as a read failure, so a misspelt key stops the run instead of being
    // passed over.
    return false;
  }
  return true;
}

// The reflections must span space: some triple of them must have a non-zero volume. Tested
// relative to the lengths, so that a set that is flat up to rounding is refused too.
bool Coplanar(const IndexingRun& run) {
  // Takes the longest vector a, finds the vector b whose direction differs most from it, and looks
  // for a third one outside their plane. This takes two passes over the list instead of a test of
  // every triple. It divides by the lengths, so they must already be known to be positive and
  // finite.
  const int n = run.N();
  int a = 0;
  for (int i = 1; i < n; ++i)
    if (run.ReflectionLength[i] > run.ReflectionLength[a]) a = i;
  const Vec3& ga = run.ReflectionList[a];
  auto cross = [](const Vec3& u, const Vec3& v) {
    return Vec3{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  int b = -1;
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    // The sine of the angle between the two vectors, which does not depend on how long they are.
    const double r = VNORM(cross(ga, run.ReflectionList[i])) / (run.ReflectionLength[a] * run.ReflectionLength[i]);
    if (r > best) {
      best = r;
      b = i;
    }
  }
  // All vectors are parallel to within rounding, so there is no plane to test against; b stays -1
  // when every cross product is exactly zero.
  if (b < 0 || best < 1e-9) return true;
  const Vec3 c = cross(ga, run.ReflectionList[b]);
  const double cn = VNORM(c);
  // The quotient is the sine of the angle between the vector and the plane. (1,0,0), (0,1,0) and
  // (1,1,0) give 0 throughout and count as coplanar; lifting the last to (1,1,0.01) gives about
  // 0.01 for (0,1,0), which is enough to return false.
  for (int i = 0; i < n; ++i)
    if (std::fabs(DOT(c, run.ReflectionList[i])) / (cn * run.ReflectionLength[i]) > 1e-9) return false;
  return true;
}

}  // namespace

// A code outside 1 to 30 gives an empty text instead of reading past the table.
const char* INPUT_ERROR_TEXT(int code) { return (code >= 1 && code <= 30) ? kMessages[code - 1] : ""; }

// Leaves by an exception in every case; the checks in ParseKey rely on this to skip the assignment
// that follows them.
void REPORT_INPUT_ERROR(IndexingRun& run, int code) {
  run.console.Line("");
  run.console.Line("");
  run.console.Line(rec::Free(std::string("Error: ") + INPUT_ERROR_TEXT(code)));
  run.console.Line("");
  run.console.Line("");
  throw StopRun{1};
}

void VON_MISES_TABLE(int k, std::array<double, kVonMisesSize>& table) {
  // K = 0 would make the divisor exp(K) - exp(-K) zero, so a small value stands in for it.
  const double K = k == 0 ? 0.01 : double(k);
  double sum = 0.0;
  for (int i = 0; i < kVonMisesSize; ++i) {
    const double x = i * 0.012295861657885687;
    const double c = std::cos(x);
    // This form runs from 0 at c = -1 to 1 at c = 1 for either sign of K. A negative K keeps it
    // high over most of that range: for k = -9 it is still about 0.9999 at c = 0. Any k outside -9
    // to 9 takes the fixed curve below, which does not use K.
    if (k >= -9 && k <= 9)
      table[i] = (std::exp(K * c) - std::exp(-K)) / (std::exp(K) - std::exp(-K));
    else
      table[i] = -0.04991078483441135 * std::exp(-3 * c) + 49.99916667638919 * std::exp(0.01 * c) +
                 0.04991078483441135 * std::exp(3 * c) - 48.50166665555606;
    sum += table[i];
  }
  // Scales the entries to a sum of 1, whatever k shaped them.
  const double r = 1.0 / sum;
  for (double& w : table) w *= r;
}

// Must run before a text is read: it gives the reflection arrays the size that StoreReflection
// indexes into, and clears the flags and counts on which the checks in ReadRecords depend. Calling
// it again discards the reflections, volumes and solutions of the previous run.
void SET_DEFAULTS(IndexingRun& run) {
  run.s = Settings{};
  run.VolumeLimitsGiven = false;
  run.UserTestVolumesGiven = false;
  run.ReflectionList.assign(kMaxReflections, Vec3{0, 0, 0});
  run.ReflectionLength.assign(kMaxReflections, 0.0);
  run.ReflectionsRead = 0;
  run.ActiveReflections.clear();
  run.ActiveCount = 0;
  run.TestVolumes.clear();
  run.VolumeGrid.clear();
  run.GridCount = 0;
  VON_MISES_TABLE(-9, run.VonMisesTable);
  run.store = SolutionStore{};
}

// Takes degrees and leaves radians in the caller's variables, so the same variables must not be
// passed twice. The vector has length 2 sin(theta) / lambda: with lambda = 1, theta = 30 and phi =
// chi = 0 it is (0, 1, 0), and chi = 90 turns it to (0, 0, 1).
Vec3 THETA_PHI_CHI_TO_VECTOR(double lambda, double& theta, double& phi, double& chi) {
  theta *= kDegree;
  phi *= kDegree;
  chi *= kDegree;
  const double s = 2.0 * std::sin(theta) / lambda;
  return {-s * std::cos(chi) * std::sin(phi), s * std::cos(chi) * std::cos(phi), s * std::sin(chi)};
}

// Also overwrites its angles with radians, alpha included. The kappa setting is first expressed as
// a chi and an offset delta added to both theta and phi; the vector then follows as in
// THETA_PHI_CHI_TO_VECTOR. At kappa = 0 both chi and delta vanish.
Vec3 THETA_PHI_KAPPA_TO_VECTOR(double lambda, double& alpha, double& theta, double& phi, double& kappa) {
  alpha *= kDegree;
  theta *= kDegree;
  phi *= kDegree;
  kappa *= kDegree;
  const double u = std::sin(-kappa / 2) * std::sin(alpha);
  const double delta = std::atan2(u * std::cos(alpha), std::cos(-kappa / 2) * std::sin(alpha));
  const double chi = -2.0 * std::asin(u);
  const double th = theta + delta;
  const double ph = phi + delta;
  const double s = 2.0 * std::sin(th) / lambda;
  return {-s * std::cos(chi) * std::sin(ph), s * std::cos(chi) * std::cos(ph), s * std::sin(chi)};
}

// Works in radians and leaves its inputs alone, unlike the two vector conversions. In degrees,
// alpha = 50 and kappa = 180 give u = -0.766, chi = 100 and delta = -90; chi cannot exceed twice
// alpha.
void KAPPA_TO_EULER(double omega, double phi, double kappa, double alpha, double& omegaE, double& phiE, double& chiE) {
  const double u = std::sin(-kappa / 2) * std::sin(alpha);
  const double delta = std::atan2(u * std::cos(alpha), std::cos(-kappa / 2) * std::sin(alpha));
  chiE = -2.0 * std::asin(u);
  omegaE = omega + delta;
  phiE = phi + delta;
}

// The inverse of KAPPA_TO_EULER, also in radians. A chi beyond twice alpha cannot be reached:
// alpha = 50 and chi = 120 degrees compare 0.766 with 0.866 and return false. The three outputs
// are then left unwritten, so the result must be tested before they are used.
bool EULER_TO_KAPPA(double omega, double phi, double chi, double alpha, double& omegaK, double& phiK, double& kappa) {
  const double t = -std::sin(chi / 2);
  const double s2 = std::sin(alpha) * std::sin(alpha);
  if (s2 < t * t) return false;
  // Taking the positive root selects the solution with kappa between -180 and 180 degrees.
  const double r = std::sqrt(s2 - t * t);
  kappa = -2.0 * std::atan2(t, r);
  const double delta = std::atan2(t * std::cos(alpha), r);
  omegaK = omega - delta;
  phiK = phi - delta;
  return true;
}

namespace {

void ReadRecords(IndexingRun& run, FreeFormatReader& in, const std::string& s) {
  try {
    for (;;) {
      if (in.AtEnd()) break;
      std::string item;
      try {
        in.Read(item);
      } catch (const FortranIoError& e) {
        if (e.IsEndOfFile()) break;  // only blank records were left
        throw ReadFailure{};
      }
      if (item.empty()) continue;
      if (item[0] == '#') continue;
      // Anything that is not a key is passed over, so remarks need no special mark. Vectors beyond
      // the stated count are skipped in the same way: with a count of 50 and 60 lines of vectors,
      // the last ten have no effect.
      if (item[0] != '_') continue;
      // The key is the first item of its record, up to 128 characters; the rest of the record
      // is ignored and its values start on the next record.
      in.Backspace();
      std::string key;
      try {
        in.Read(key);
      } catch (const FortranIoError&) {
        throw ReadFailure{};
      }
      key = Trimmed(key.substr(0, 128));
      if (!ParseKey(run, in, key)) throw ReadFailure{};
    }
  } catch (const ReadFailure&) {
    // Every read failure ends here with the same message, which names the file but not the key.
    StopWith(run, "Error reading " + s + ".");
  }
  // Checks on what the file supplied, before any grid is built.
  const int N = run.N();
  // The count key checks its own value; this repeats the test for a text that never gave that key.
  if (N < 4) REPORT_INPUT_ERROR(run, 2);
  // Refuses a text without a vector block, and one where a count follows the vectors, since the
  // count key resets ReflectionsRead to 0.
  if (run.ReflectionsRead != N) StopWith(run, "Error reading " + s + ".");
  // Must come before Coplanar, which divides by these lengths. Writing the test as a negated
  // comparison makes it catch NaN as well.
  for (int i = 0; i < N; ++i)
    if (!(run.ReflectionLength[i] > 0.0) || !std::isfinite(run.ReflectionLength[i]))
      StopWith(run, "Error: Reflection " + std::to_string(i + 1) + " is not a non-zero finite vector.");
  if (Coplanar(run)) StopWith(run, "Error: The reflections lie in one plane and cannot be indexed.");
  // Lengths whose cells the results file cannot write (idx_input.h).
  int shortest = 0;
  for (int i = 0; i < N; ++i) {
    const double g = run.ReflectionLength[i];
    if (g > kLongestWritableReflection || g < kShortestWritableReflection)
      StopWith(run, "Error: Reflection " + std::to_string(i + 1) + " is " + Brief(g) +
                        " 1/angstrom long; the results file can write the cells of reflections from " +
                        Brief(kShortestWritableReflection) + " to " + Brief(kLongestWritableReflection) +
                        " 1/angstrom only.");
    if (g < run.ReflectionLength[shortest]) shortest = i;
  }
  // Without limits and test volumes the search covers 1/gmin^3 to 10^4/gmin^3, cut to the
  // writable volumes (SET_TEST_VOLUMES).
  if (!run.VolumeLimitsGiven && !run.UserTestVolumesGiven) {
    const double g = run.ReflectionLength[shortest];
    const double g3 = g * g * g;
    const VolumeRange range = AutomaticVolumeRange(g);
    // Requires the same factor of 1.5 as explicit limits. Cutting the range to the writable
    // volumes can even leave Max below Min, and this test refuses that case too.
    if (!(range.Max >= 1.5 * range.Min))
      StopWith(run, "Error: The shortest reflection (number " + std::to_string(shortest + 1) + ", " + Brief(g) +
                        " 1/angstrom) makes the volumes searched run from " + Brief(1.0 / g3) + " to " +
                        Brief(1.0e4 / g3) + " cubic angstrom, which leaves less than a factor 1.5 of them in " +
                        WritableVolumes() + "; give _MinMaxVolumeOfPrimitiveCell in that range.");
  }
}

}  // namespace

// gmin must be positive. For gmin = 0.1 the range is 1000 to 10000000 cubic angstrom before it is
// cut. The result may be empty or reversed, so the caller has to compare its ends.
VolumeRange AutomaticVolumeRange(double gmin) {
  const double g3 = gmin * gmin * gmin;
  return {std::max(1.0 / g3, kSmallestWritableVolume), std::min(1.0e4 / g3, kLargestWritableVolume)};
}

// Parses like READ_IDX_FILE but neither checks the extension nor removes earlier outputs.
void READ_IDX_TEXT(IndexingRun& run, const std::string& text, const std::string& name) {
  FreeFormatReader in = FreeFormatReader::FromText(text, Trimmed(name));
  ReadRecords(run, in, Trimmed(name));
}

void READ_IDX_FILE(IndexingRun& run, const std::string& name) {
  const std::string s = Trimmed(name);
  // At least one character must precede the extension, so ".idx" alone is refused. The comparison
  // is case-sensitive, so "a.IDX" is refused as well. A refusal here comes before any output is
  // removed.
  if (s.size() <= 4 || s.compare(s.size() - 4, 4, ".idx") != 0)
    StopWith(run, "Error: Extention of filename is not .idx.");
  // Outputs of an earlier run with this stem must not survive an error of this one, nor its
  // log or periodogram be taken for this run's.
  std::error_code ec;
  // These overloads report through ec instead of throwing, and ec is not examined, so an output
  // that does not exist does not stop the run.
  std::filesystem::remove(ResultsFileName(s), ec);
  std::filesystem::remove(LogFileName(s), ec);
  std::filesystem::remove(PeriodogramFileName(s), ec);
  // This name does not depend on the input, so the file goes whichever stem it was written for.
  std::filesystem::remove(LePageFileName(), ec);
  // The optional lets the reader outlive the try block. Parsing stays outside that block, so its
  // errors are not reported as a failure to open the file.
  std::optional<FreeFormatReader> in;
  try {
    in.emplace(FreeFormatReader::FromFile(s, kMaxIdxFileBytes));
  } catch (const FortranIoError& e) {
    // A file refused unread (not a regular file, or too long) is named with the reason.
    StopWith(run, "Error: " +
                      (e.kind() == FortranIoError::Kind::Refused ? std::string(e.what()) : "Cannot open " + s + "."));
  }
  ReadRecords(run, *in, s);
}

}  // namespace tessal
