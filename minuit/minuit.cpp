/*
 * Minimises a user-supplied function of numbered parameters, driven by text commands in the style
 * of MINUIT. Execute parses a command and either changes settings and the parameter table or runs
 * Migrad or Improve. Both call Prepare to map the variable parameters to internal coordinates,
 * evaluate the function through an Evaluator, leave the descent to detail::RunMigrad and hand the
 * result to Store, which writes values and errors back to the table. The member mstate carries
 * point, gradient and covariance from one command to the next, so a change of values, limits or
 * the variable set must discard it through Forget.
 */
#include "minuit/minuit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

#include "common/linalg.h"
#include "minuit/variable_metric.h"

namespace minuit {

const char* StatusText(Status status) {
  switch (status) {
    case Status::kOk:
      return "completed (converged)";
    case Status::kCallLimit:
      return "call limit reached";
    case Status::kNotConverged:
      return "not converged";
    case Status::kInvalidInput:
      return "invalid input";
  }
  return "unknown status";
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using mirvo::la::kHalfPi;

// Thrown by the objective wrapper when a command's call limit is reached.
struct CallLimitReached {};

// std::to_chars ignores the locale, so the decimal point in the log does not depend on the host
// program's settings.
std::string Num(double v, int precision = 5) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  return std::string(buf, r.ptr);
}

std::string Int(long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Text longer than the width is returned whole, never cut, so a long name shifts its table row
// instead of losing characters.
std::string Pad(std::string s, std::size_t width, bool right = false) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

struct Param {
  bool defined = false;
  std::string name;
  double value = 0.0;
  double step = 0.0;   // user step, external units
  double error = 0.0;  // last parabolic error, external units (0: none yet)
  double lower = 0.0;
  double upper = 0.0;
  bool limited = false;
  bool fixed = false;
  bool flat = false;  // see ParameterReadback::flat
};

// Measures the distance to the nearer limit as a fraction of the allowed range, so the test does
// not depend on the parameter's units. Fixed and unlimited parameters never count as being at a
// limit.
bool AtLimit(const Param& p) {
  return !p.fixed && p.limited &&
         std::min(p.value - p.lower, p.upper - p.value) <= kAtLimitFraction * (p.upper - p.lower);
}

// The sine keeps a limited parameter inside its range whatever u the minimiser tries. With limits
// 0 and 10, u = 0 gives 5 and u = pi/2 gives 10.
double Int2Ext(const Param& p, double u) {
  if (!p.limited) return u;
  return p.lower + (p.upper - p.lower) * 0.5 * (std::sin(u) + 1.0);
}

// Inverse of Int2Ext on the branch -pi/2 ... pi/2. With limits 0 and 10, x = 7.5 gives t = 0.5 and
// u = 0.5236. The clamp keeps rounding at a limit from pushing t outside -1 ... 1, where asin
// would return NaN.
double Ext2Int(const Param& p, double x) {
  if (!p.limited) return x;
  const double t = std::clamp(2.0 * (x - p.lower) / (p.upper - p.lower) - 1.0, -1.0, 1.0);
  return std::asin(t);
}

// Internal error du mapped to external units: mean of the two one-sided images, the whole range
// when du exceeds the transform's linear region (MINUIT's MNWERR rule).
double ExtError(const Param& p, double u, double du) {
  if (!p.limited) return du;
  const double x = Int2Ext(p, u);
  double e1 = std::fabs(Int2Ext(p, u + du) - x);
  const double e2 = std::fabs(Int2Ext(p, u - du) - x);
  // Just one of the two images is replaced by the range; the other stays as computed. With limits
  // 0 and 10, u = 0 and du = 2, e1 becomes 10 and e2 is 4.55, so the error is 7.27.
  if (du > 1.0) e1 = p.upper - p.lower;
  return 0.5 * (e1 + e2);
}

// Splits a command into upper-case words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : text) {
    // Commas separate words as blanks do, and a run of separators yields no empty word. The cast
    // to unsigned char is required because isspace and toupper are undefined for negative char
    // values.
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      if (!cur.empty()) words.push_back(cur), cur.clear();
    } else {
      cur.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

// MINUIT accepts a word abbreviated down to three letters.
bool WordIs(const std::string& word, std::string_view full) {
  if (word.size() > full.size()) return false;
  // The minimum shrinks to the full length for shorter names. "MIG" matches MIGRAD and "MI" does
  // not; "FIXED" fails the length test above because it is longer than FIX.
  if (word.size() < std::min<std::size_t>(3, full.size())) return false;
  return full.substr(0, word.size()) == word;
}

// SplitMix64: a tiny generator with a fixed, platform-independent sequence.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double Uniform() {  // in (0, 1)
    // The shift leaves 53 random bits, as many as a double holds, and the factor is 2^-53. Adding
    // one half keeps the result above zero, which Normal needs for its logarithm.
    return (static_cast<double>(Next() >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }
  double Normal() {  // Box-Muller, one value per call
    const double u1 = Uniform(), u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(mirvo::la::kTwoPi * u2);
  }

 private:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

}  // namespace

struct Minuit::State {
  std::ostream* out = nullptr;
  Objective fcn;
  int print = 0;
  double up = 1.0;
  // Indexed by the parameter number itself, which starts at 1, so slot 0 is never used.
  std::vector<Param> params = std::vector<Param>(kMaxParameters + 1);
  Status last = Status::kOk;
  // Evaluations since the current command began, which is what the call limit is checked against;
  // Execute resets it, while total runs on until Initialise.
  long calls = 0;
  long total = 0;
  // NaN until a minimising command has stored a result, and again after CLEAR.
  double fval = kNaN;
  double edm = kNaN;

  // Minimisation state in internal coordinates, valid for the variable set `numbers`.
  std::vector<int> numbers;
  // Element k of the point, gradient and covariance belongs to parameter numbers[k].
  detail::MigradState mstate;
  bool mstate_valid = false;  // mstate.x and its gradient describe the current point

  // Tolerance of the last MIGRAD, which IMPROVE takes over because it has no tolerance argument of
  // its own.
  double last_tolerance = 0.1;
  // Status of the minimum held in mstate (what the last MIGRAD or IMPROVE left); a point that
  // no minimisation has examined counts as not converged.
  Status minimum_status = Status::kNotConverged;
  // What MinimumInfo reports: whether a MIGRAD has run, and the steps taken away from start
  // points, since Initialise or CLEAR.
  bool minimised = false;
  long steps = 0;

  Status Migrad(long limit, double tol);
  Status Improve(long limit);
  bool Prepare(const char* command, long& limit);
  void Store(const char* command, Status st);

  bool Prints(int level) const { return out != nullptr && print >= level; }

  // The numbers come out in ascending order, which fixes the internal order and lets Prepare
  // detect a changed set by comparing two lists.
  std::vector<int> Variables() const {
    std::vector<int> v;
    for (int i = 1; i <= kMaxParameters; ++i)
      if (params[i].defined && !params[i].fixed) v.push_back(i);
    return v;
  }
  int HighestDefined() const {
    for (int i = kMaxParameters; i >= 1; --i)
      if (params[i].defined) return i;
    return 0;
  }

  // What MIGRAD and IMPROVE share: the tolerance, the error definition and which variable
  // parameters run through the sine transform of their limits.
  detail::MigradSettings SettingsFor(double tolerance) const {
    detail::MigradSettings settings;
    settings.tolerance = tolerance;
    settings.up = up;
    settings.bounded.resize(numbers.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) settings.bounded[k] = params[numbers[k]].limited;
    return settings;
  }

  // Drops the error matrix but keeps the point and gradient, so the next command continues from
  // the same internal position. Forget discards all of it and makes Prepare start again from the
  // parameter table.
  void DropCovariance() {
    mstate.V_valid = false;
    mstate.V_accurate = false;
    mstate.dcovar = 1.0;
  }
  void Forget() {
    mstate = detail::MigradState{};
    mstate_valid = false;
    numbers.clear();
    minimum_status = Status::kNotConverged;
  }

  void PrintTable(bool withErrors) const {
    if (!out) return;
    *out << " PARAMETER  NAME        VALUE         ERROR         LOWER LIMIT   UPPER LIMIT\n";
    for (int i = 1; i <= kMaxParameters; ++i) {
      const Param& p = params[i];
      if (!p.defined) continue;
      *out << ' ' << Pad(Int(i), 6, true) << "    " << Pad(p.name, 10) << "  " << Pad(Num(p.value), 12, true) << "  ";
      if (p.fixed)
        *out << Pad("fixed", 12, true);
      else
        *out << Pad(Num(withErrors ? p.error : p.step, 3), 12, true);
      if (p.limited) *out << "  " << Pad(Num(p.lower, 4), 12, true) << "  " << Pad(Num(p.upper, 4), 12, true);
      if (withErrors && AtLimit(p)) *out << "  AT LIMIT";
      *out << '\n';
    }
  }
};

Minuit::Minuit(std::ostream* output, Objective objective) : s_(std::make_unique<State>()) {
  s_->out = output;
  s_->fcn = std::move(objective);
}

Minuit::~Minuit() = default;

void Minuit::Initialise(std::ostream* output) {
  // The objective is the one thing that survives; parameters, print level, error definition and
  // counters return to their defaults. It has to be moved out before the old State is destroyed.
  Objective keep = std::move(s_->fcn);
  s_ = std::make_unique<State>();
  s_->out = output;
  s_->fcn = std::move(keep);
}

void Minuit::SetObjective(Objective objective) { s_->fcn = std::move(objective); }

// All checks run before the table is touched, so a refused definition leaves an existing parameter
// with this number as it was. An accepted one replaces the entry completely, including its old
// error estimate.
Status Minuit::DefineParameter(int number, std::string_view name, double start, double step, double lower,
                               double upper) {
  State& s = *s_;
  auto refuse = [&](const std::string& why) {
    if (s.Prints(0)) *s.out << " PARAMETER " << Int(number) << " NOT DEFINED: " << why << '\n';
    s.last = Status::kInvalidInput;
    return s.last;
  };
  if (number < 1 || number > kMaxParameters)
    return refuse("the number must lie between 1 and " + Int(kMaxParameters) + ".");
  if (!std::isfinite(start) || !std::isfinite(step) || !std::isfinite(lower) || !std::isfinite(upper))
    return refuse("start, step and limits must be finite numbers.");
  if (step < 0.0) return refuse("the step must not be negative.");
  // Both limits zero means unlimited, so a parameter without limits is defined by passing 0 and 0.
  const bool limited = !(lower == 0.0 && upper == 0.0);
  if (limited && !(lower < upper)) return refuse("the lower limit must be below the upper limit.");
  if (limited && (start < lower || start > upper)) return refuse("the start value lies outside the limits.");
  Param p;
  p.defined = true;
  p.name = std::string(name);
  p.value = start;
  p.step = step;
  p.lower = limited ? lower : 0.0;
  p.upper = limited ? upper : 0.0;
  p.limited = limited;
  p.fixed = (step == 0.0);  // MINUIT: a zero step makes the parameter a constant
  s.params[number] = p;
  // Prepare compares only the list of variable numbers. Without this call, a new start value for a
  // parameter that was already variable would go unnoticed and the next command would continue
  // from the old point.
  s.Forget();
  if (s.Prints(1)) {
    *s.out << " PARAMETER DEFINITION  " << Pad(Int(number), 3, true) << "  " << Pad(p.name, 10) << "  value "
           << Num(start) << "  step " << Num(step, 3);
    if (limited) *s.out << "  limits " << Num(lower, 4) << " .. " << Num(upper, 4);
    if (p.fixed) *s.out << "  (constant)";
    *s.out << '\n';
  }
  s.last = Status::kOk;
  return s.last;
}

// An undefined or out-of-range number yields a default readback with defined not set, so callers
// can probe numbers without checking them first.
ParameterReadback Minuit::Parameter(int number) const {
  ParameterReadback r;
  if (number < 1 || number > kMaxParameters) return r;
  const Param& p = s_->params[number];
  if (!p.defined) return r;
  r.defined = true;
  r.fixed = p.fixed;
  r.name = p.name;
  r.value = p.value;
  r.error = p.fixed ? 0.0 : p.error;
  r.lower = p.lower;
  r.upper = p.upper;
  r.flat = !p.fixed && p.flat;
  r.at_limit = AtLimit(p);
  // The internal number is the 1-based rank among the variable parameters. If 1 and 3 are variable
  // and 2 is fixed, parameter 3 has internal number 2.
  if (!p.fixed) {
    int k = 0;
    for (int i = 1; i <= number; ++i)
      if (s_->params[i].defined && !s_->params[i].fixed) ++k;
    r.internal = k;
  }
  return r;
}

Status Minuit::LastStatus() const { return s_->last; }
long Minuit::Calls() const { return s_->calls; }
long Minuit::TotalCalls() const { return s_->total; }
MinimumInfo Minuit::Minimum() const { return {s_->minimised, s_->steps, s_->mstate.V_valid && s_->mstate.V_accurate}; }
double Minuit::Fval() const { return s_->fval; }
double Minuit::Edm() const { return s_->edm; }
bool Minuit::CovarianceAccurate() const { return s_->mstate.V_valid && s_->mstate.V_accurate; }
int Minuit::PrintLevel() const { return s_->print; }
int Minuit::VariableCount() const { return static_cast<int>(s_->Variables().size()); }

namespace {

// The objective seen in internal coordinates: fills the external vector, counts calls, enforces
// the call limit, maps non-finite values to +inf and remembers the best point seen.
class Evaluator {
 public:
  Evaluator(const Objective& fcn, const std::vector<Param>& params, const std::vector<int>& numbers, int highest,
            long limit, long& calls, long& total)
      : fcn_(fcn), params_(params), numbers_(numbers), limit_(limit), calls_(calls), total_(total) {
    // Fixed parameters keep their table values here for the whole command, and undefined numbers
    // read as zero. Index 0 is a placeholder, so the objective can use parameter numbers as
    // indices.
    ext_.assign(highest + 1, 0.0);
    for (int i = 1; i <= highest; ++i)
      if (params[i].defined) ext_[i] = params[i].value;
  }
  double operator()(const std::vector<double>& u) {
    // The test comes before the evaluation, so a limit of 100 allows exactly 100 calls and the
    // 101st throws. The exception unwinds through RunMigrad to the handler in Migrad or Improve,
    // which then recovers the best point from this object.
    if (calls_ >= limit_) throw CallLimitReached{};
    for (std::size_t k = 0; k < numbers_.size(); ++k) ext_[numbers_[k]] = Int2Ext(params_[numbers_[k]], u[k]);
    ++calls_;
    ++total_;
    const double v = fcn_(ext_);
    // Infinity compares as worse than any finite value, whereas NaN would make every comparison
    // false. Such points are never remembered as best, so BestU stays empty until a finite value
    // has been seen.
    if (!std::isfinite(v)) return kInf;
    if (v < best_f_) {
      best_f_ = v;
      best_u_ = u;
    }
    return v;
  }
  double BestF() const { return best_f_; }
  const std::vector<double>& BestU() const { return best_u_; }

 private:
  const Objective& fcn_;
  const std::vector<Param>& params_;
  const std::vector<int>& numbers_;
  long limit_;
  long& calls_;
  long& total_;
  std::vector<double> ext_;
  double best_f_ = kInf;
  std::vector<double> best_u_;
};

}  // namespace

// Sets up the internal point for a minimising command; false (with a message) when there is
// nothing to minimise.
bool Minuit::State::Prepare(const char* command, long& limit) {
  if (!fcn) {
    if (Prints(0)) *out << " " << command << " REFUSED: no objective function has been set.\n";
    return false;
  }
  const std::vector<int> vars = Variables();
  const int n = static_cast<int>(vars.size());
  if (n == 0) {
    if (Prints(0)) *out << " " << command << " REFUSED: there are no variable parameters.\n";
    return false;
  }
  // With 3 variable parameters this allows 200 + 300 + 45 = 545 calls. The argument is a
  // reference, so the caller's Evaluator and messages use the value chosen here.
  if (limit <= 0) limit = 200 + 100L * n + 5L * n * n;  // MINUIT's default call limit
  // When the variable set is unchanged and nothing has called Forget, the point, gradient and
  // covariance of the previous command are reused, so a second MIGRAD or an IMPROVE continues
  // where the last one ended.
  if (!mstate_valid || numbers != vars) {
    Forget();
    numbers = vars;
    std::vector<double> x(n), dirin(n);
    std::vector<bool> bounded(n);
    for (int k = 0; k < n; ++k) {
      const Param& p = params[numbers[k]];
      x[k] = Ext2Int(p, p.value);
      // Exactly at a limit the transform is stationary (zero gradient whatever the function
      // does), so start a little inside; the value moves by about 6e-6 of the range.
      constexpr double kInside = 0.005;
      if (p.limited) x[k] = std::clamp(x[k], -kHalfPi + kInside, kHalfPi - kInside);
      bounded[k] = p.limited;
      // The next step: the last error estimate when there is one, else the user's step,
      // converted into internal units by the mean of its two one-sided images.
      const double st = p.error > 0.0 ? p.error : p.step;
      if (!p.limited) {
        dirin[k] = st;
      } else {
        // The step is cut off at the limits before conversion. With limits 0 and 10, value 5 and
        // step 1, the images lie at asin(0.2) = 0.201 on either side, so the internal step is
        // 0.201.
        const double up = Ext2Int(p, std::min(p.value + st, p.upper));
        const double dn = Ext2Int(p, std::max(p.value - st, p.lower));
        dirin[k] = 0.5 * (std::fabs(up - x[k]) + std::fabs(dn - x[k]));
        // A step small enough to vanish in rounding would leave no scale for the initial gradient,
        // so a fixed internal step replaces it.
        if (!(dirin[k] > 0.0)) dirin[k] = 0.1;
      }
    }
    mstate.x = x;
    mstate.grad = detail::InitialGradient(x, dirin, up, bounded);
    // The gradient above is estimated from the step sizes alone. Marking it as not valid also
    // tells Improve that the function has not been evaluated at this point yet.
    mstate.grad_valid = false;
    mstate_valid = true;
  }
  return true;
}

// Copies the internal result back to the parameter table and reports it. The table is the source
// for Prepare after a Forget, so values and errors written here become the next start point and
// steps.
void Minuit::State::Store(const char* command, Status st) {
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    Param& p = params[numbers[k]];
    const double u = mstate.x[k];
    p.value = Int2Ext(p, u);
    // The list of flat flags may be shorter than the variable list; a parameter without an entry
    // counts as not flat.
    p.flat = k < mstate.flat.size() && mstate.flat[k];
    if (mstate.V_valid) {
      const double vkk = mstate.V(static_cast<int>(k), static_cast<int>(k));
      // The internal error is sqrt(2 UP V): with UP = 1 and V = 0.02 it is 0.2. Without a usable
      // diagonal element the earlier error estimate stays in place and still serves as a step
      // size.
      if (vkk > 0.0 && std::isfinite(vkk)) p.error = ExtError(p, u, std::sqrt(2.0 * this->up * vkk));
    }
  }
  fval = mstate.fval;
  edm = mstate.edm;
  if (!Prints(0)) return;
  *out << ' ' << command;
  switch (st) {
    case Status::kOk:
      *out << " MINIMIZATION HAS CONVERGED.\n";
      break;
    case Status::kCallLimit:
      *out << " TERMINATED: CALL LIMIT REACHED; THE BEST POINT FOUND IS KEPT.\n";
      break;
    case Status::kNotConverged:
      *out << " TERMINATED WITHOUT CONVERGENCE; THE BEST POINT FOUND IS KEPT.\n";
      break;
    case Status::kInvalidInput:
      *out << " REFUSED.\n";
      break;
  }
  *out << " FCN=" << Num(fval, 9) << "  EDM=" << Num(edm, 3) << "  CALLS=" << Int(calls) << "  ERROR MATRIX "
       << (!mstate.V_valid ? "NOT AVAILABLE" : (mstate.V_accurate ? "ACCURATE" : "APPROXIMATE")) << '\n';
  PrintTable(true);
}

Status Minuit::State::Migrad(long limit, double tol) {
  if (!Prepare("MIGRAD", limit)) return Status::kInvalidInput;
  // Written as a negated comparison so that NaN also falls back to the default. Execute passes 0
  // when the tolerance argument is absent.
  if (!(tol > 0.0)) tol = 0.1;
  last_tolerance = tol;
  const int n = static_cast<int>(numbers.size());
  detail::MigradSettings settings = SettingsFor(tol);
  settings.trace = out;
  settings.print_level = print;
  if (Prints(2))
    *out << " START MIGRAD: " << Int(n) << " VARIABLE PARAMETERS, CALL LIMIT " << Int(limit) << ", EDM GOAL "
         << Num(0.002 * tol * up, 3) << '\n';
  Evaluator ev(fcn, params, numbers, HighestDefined(), limit, calls, total);
  detail::InternalFunction fn = [&ev](const std::vector<double>& u) { return ev(u); };
  minimised = true;
  Status st;
  try {
    detail::RunMigrad(fn, settings, mstate);
    st = mstate.converged ? Status::kOk : Status::kNotConverged;
  } catch (const CallLimitReached&) {
    st = Status::kCallLimit;
    // RunMigrad was interrupted, so mstate may lag behind the best point evaluated. Taking the
    // Evaluator's point invalidates the gradient, which belongs to the old position. An empty
    // BestU means that no evaluation was finite, and the check below then reports failure.
    if (ev.BestF() < mstate.fval || !std::isfinite(mstate.fval)) {
      if (!ev.BestU().empty()) {
        if (ev.BestU() != mstate.x) ++steps;
        mstate.x = ev.BestU();
        mstate.fval = ev.BestF();
        mstate.grad_valid = false;
      }
    }
  }
  steps += mstate.iterations;
  // Store runs first so that Fval reports NaN for this command; Forget then discards the unusable
  // state, and the next command starts afresh from the table.
  if (!std::isfinite(mstate.fval)) {
    if (Prints(0)) *out << " MIGRAD: THE FUNCTION IS NOT FINITE AT THE STARTING POINT.\n";
    mstate.fval = kNaN;
    Store("MIGRAD", Status::kNotConverged);
    Forget();
    return Status::kNotConverged;
  }
  Store("MIGRAD", st);
  minimum_status = st;
  return st;
}

// IMPROVE: restarts from points drawn around the minimum with its covariance (fixed seed), each a
// MIGRAD without the final Hessian. A clearly lower end point is polished by a full MIGRAD;
// otherwise the original minimum is restored unchanged. Never ends above where it started.
Status Minuit::State::Improve(long limit) {
  if (!Prepare("IMPROVE", limit)) return Status::kInvalidInput;
  const int n = static_cast<int>(numbers.size());
  detail::MigradSettings settings = SettingsFor(last_tolerance);
  settings.final_hessian = false;
  // Trials stay quiet below print level 3 because up to ten of them may run; the polishing run
  // further down gets the full trace settings back.
  settings.trace = Prints(3) ? out : nullptr;
  settings.print_level = print >= 3 ? 2 : 0;
  const double edmGoal = 0.002 * last_tolerance * up;

  Evaluator ev(fcn, params, numbers, HighestDefined(), limit, calls, total);
  detail::InternalFunction fn = [&ev](const std::vector<double>& u) { return ev(u); };
  // Saved because finding nothing better must leave the status of the existing minimum as it was.
  const Status before = minimum_status;
  try {
    // A point without a valid gradient may have no function value either, so it is evaluated once.
    // The comparisons below need a finite starting value f0.
    if (!mstate.grad_valid || !std::isfinite(mstate.fval)) mstate.fval = fn(mstate.x);
  } catch (const CallLimitReached&) {
    return Status::kCallLimit;
  }
  if (!std::isfinite(mstate.fval)) {
    if (Prints(0)) *out << " IMPROVE: THE FUNCTION IS NOT FINITE AT THE CURRENT POINT.\n";
    return Status::kNotConverged;
  }
  // Without an error matrix, the inverse second derivatives give a diagonal substitute that sets
  // the size of the random steps. It is marked as not accurate, so the output calls it
  // approximate.
  if (!mstate.V_valid) {
    detail::Matrix V(n);
    for (int k = 0; k < n; ++k) V(k, k) = mstate.grad.g2[k] > 0.0 ? 1.0 / mstate.grad.g2[k] : 1.0;
    mstate.V = V;
    mstate.V_valid = true;
    mstate.V_accurate = false;
  }
  // Kept unchanged as the start of each trial and as the state to restore when the search fails.
  const detail::MigradState original = mstate;
  const double f0 = original.fval;
  // The Cholesky factor of 2 UP V (its diagonal's square roots where V is not positive
  // definite): one-sigma displacements in internal coordinates.
  detail::Matrix L(n);
  {
    detail::Matrix C(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) C(i, j) = 2.0 * up * original.V(i, j);
    if (!mirvo::la::CholeskyLower(n, C, L)) {
      L = detail::Matrix(n);
      for (int i = 0; i < n; ++i) L(i, i) = std::sqrt(std::max(C(i, i), 0.0));
    }
  }
  // A lower minimum must beat the original by more than the convergence criterion allows.
  const double threshold = 2.0 * edmGoal + 1e-12 * std::fabs(f0);
  if (Prints(1))
    *out << " IMPROVE: SEARCHING FOR A LOWER MINIMUM THAN FCN=" << Num(f0, 9) << ", CALL LIMIT " << Int(limit) << '\n';
  // The constant seed makes repeated runs from the same state draw the same trial points.
  Random rng(0x4D494E5549545345ull);
  constexpr int kTrials = 10;
  std::optional<detail::MigradState> found;
  bool limitHit = false;
  for (int t = 0; t < kTrials && !found; ++t) {
    // Radii grow from 2 to 11 standard deviations: nearby first, then farther out.
    const double radius = 2.0 + t;
    std::vector<double> z(n);
    for (auto& v : z) v = rng.Normal();
    detail::MigradState trial = original;
    // Multiplying by L gives the independent normal numbers the correlations of the error matrix.
    // For one parameter with L = 0.2, radius 2 and z = 1.5, the start moves by 0.6.
    for (int i = 0; i < n; ++i) {
      double d = 0.0;
      for (int k = 0; k <= i; ++k) d += L(i, k) * z[k];
      trial.x[i] = original.x[i] + radius * d;
    }
    // The copied gradient belongs to the original minimum, not to the displaced start.
    trial.grad_valid = false;
    try {
      // All trials and the polishing run share one Evaluator, and so one call budget and one
      // record of the best point.
      detail::RunMigrad(fn, settings, trial);
    } catch (const CallLimitReached&) {
      limitHit = true;
      break;
    }
    if (Prints(2)) *out << " IMPROVE TRIAL " << Int(t + 1) << ": FCN=" << Num(trial.fval, 9) << '\n';
    // The first trial that is clearly lower ends the search; the remaining radii are not tried.
    if (std::isfinite(trial.fval) && trial.fval < f0 - threshold) found = trial;
  }
  Status st = before;
  bool moved = false;  // the point left is another than the original minimum
  if (found) {
    if (Prints(0)) *out << " IMPROVE FOUND A LOWER MINIMUM, FCN=" << Num(found->fval, 9) << "; POLISHING IT.\n";
    mstate = *found;
    moved = true;
    settings.final_hessian = true;
    settings.trace = out;
    settings.print_level = print;
    try {
      detail::RunMigrad(fn, settings, mstate);
      st = mstate.converged ? Status::kOk : Status::kNotConverged;
    } catch (const CallLimitReached&) {
      st = Status::kCallLimit;
      // The found minimum is already finite and lower than f0, so the limit can at worst leave it
      // unpolished. A better point seen on the way replaces it.
      if (ev.BestF() < mstate.fval) {
        mstate.x = ev.BestU();
        mstate.fval = ev.BestF();
        mstate.grad_valid = false;
      }
    }
  } else if (limitHit && ev.BestF() < f0 - threshold) {
    // The budget ran out inside a trial that had already gone clearly lower: keep that point.
    moved = true;
    mstate.x = ev.BestU();
    mstate.fval = ev.BestF();
    mstate.grad_valid = false;
    // The matrix still describes the original minimum, so it serves for rough errors at the new
    // point and is reported as approximate.
    mstate.V_accurate = false;
    st = Status::kCallLimit;
  } else {
    if (Prints(0))
      *out << " IMPROVE FOUND NO LOWER MINIMUM" << (limitHit ? " BEFORE ITS CALL LIMIT" : "")
           << "; THE ORIGINAL MINIMUM IS KEPT.\n";
    mstate = original;
  }
  // The negated comparison also catches a NaN result, which a plain greater-than test would let
  // through.
  if (!(mstate.fval <= f0)) {  // never end above the starting point
    mstate = original;
    st = before;
    moved = false;
  }
  if (moved) ++steps;
  Store("IMPROVE", st);
  minimum_status = st;
  return st;
}

Status Minuit::Execute(std::string_view command, const std::vector<double>& args) {
  State& s = *s_;
  // Reset before anything can be refused, so Calls always refers to the latest command, even one
  // that never evaluated the function.
  s.calls = 0;
  const std::vector<std::string> w = Words(command);
  auto finish = [&](Status st) {
    s.last = st;
    return st;
  };
  auto bad = [&](const std::string& why) {
    if (s.Prints(0)) *s.out << " COMMAND \"" << command << "\" REFUSED: " << why << '\n';
    return finish(Status::kInvalidInput);
  };
  if (w.empty()) return bad("empty command.");
  for (double a : args)
    if (!std::isfinite(a)) return bad("an argument is not a finite number.");
  if (s.Prints(1)) {
    *s.out << " **********\n **    COMMAND: " << command;
    for (double a : args) *s.out << "  " << Num(a, 4);
    *s.out << "\n **********\n";
  }
  // Parameter numbers and call limits are integers; far out-of-range values stay out of range.
  auto numberOf = [](double a) { return static_cast<long>(std::lround(std::clamp(a, -1e9, 1e9))); };

  if (WordIs(w[0], "SET") && w.size() >= 2 && WordIs(w[1], "PRINTOUT")) {
    if (args.empty()) return bad("SET PRINTOUT needs the print level.");
    // Level -1 silences even the messages printed at level 0, such as refusals.
    s.print = static_cast<int>(std::clamp<long>(numberOf(args[0]), -1, 3));
    return finish(Status::kOk);
  }
  if (WordIs(w[0], "SET") && w.size() >= 2 && WordIs(w[1], "ERRORDEF")) {
    if (args.empty() || !(args[0] > 0.0)) return bad("SET ERRORDEF needs a positive value.");
    s.up = args[0];
    // The point remains usable under a new error definition, so only the error matrix is dropped.
    s.DropCovariance();
    return finish(Status::kOk);
  }
  if (WordIs(w[0], "CLEAR")) {
    // The objective, print level, error definition and total call count survive CLEAR; Initialise
    // resets all of these but the objective.
    for (auto& p : s.params) p = Param{};
    s.Forget();
    s.fval = s.edm = kNaN;
    s.minimised = false;
    s.steps = 0;
    if (s.Prints(1)) *s.out << " MINUIT MEMORY CLEARED. NO PARAMETERS DEFINED.\n";
    return finish(Status::kOk);
  }
  if (WordIs(w[0], "FIX") || WordIs(w[0], "RELEASE")) {
    const bool fix = WordIs(w[0], "FIX");
    // Unknown numbers and requests that change nothing are skipped while the rest are still
    // processed, and the command reports success in either case.
    for (double a : args) {
      const long k = numberOf(a);
      if (k < 1 || k > kMaxParameters || !s.params[k].defined) {
        if (s.Prints(0)) *s.out << " PARAMETER " << Int(k) << " IS NOT DEFINED; IGNORED.\n";
        continue;
      }
      Param& p = s.params[k];
      if (p.fixed == fix) {
        if (s.Prints(1)) *s.out << " PARAMETER " << Int(k) << (fix ? " IS ALREADY FIXED.\n" : " IS NOT FIXED.\n");
        continue;
      }
      // A parameter defined with a zero step has no scale for a first move, so it can become
      // variable only through a new definition.
      if (!fix && p.step == 0.0) {
        if (s.Prints(0)) *s.out << " PARAMETER " << Int(k) << " IS A CONSTANT AND CANNOT BE RELEASED.\n";
        continue;
      }
      p.fixed = fix;
      s.Forget();
      if (s.Prints(1)) *s.out << " PARAMETER " << Int(k) << (fix ? " FIXED.\n" : " RELEASED.\n");
    }
    return finish(Status::kOk);
  }
  if (WordIs(w[0], "SET") && w.size() >= 2 && WordIs(w[1], "LIMITS")) {
    auto unlimit = [&](Param& p) {
      p.limited = false;
      p.lower = p.upper = 0.0;
    };
    if (args.empty()) {
      for (auto& p : s.params)
        if (p.defined) unlimit(p);
      if (s.Prints(1)) *s.out << " LIMITS REMOVED FROM ALL PARAMETERS.\n";
    } else {
      const long k = numberOf(args[0]);
      if (k < 1 || k > kMaxParameters || !s.params[k].defined) return bad("parameter " + Int(k) + " is not defined.");
      Param& p = s.params[k];
      // Either the number alone or the number followed by 0 and 0 removes the limits, matching the
      // convention of DefineParameter.
      if (args.size() == 1 || (args.size() >= 3 && args[1] == 0.0 && args[2] == 0.0)) {
        unlimit(p);
        if (s.Prints(1)) *s.out << " LIMITS REMOVED FROM PARAMETER " << Int(k) << ".\n";
      } else if (args.size() == 2) {
        return bad("SET LIMITS needs both the lower and the upper limit.");
      } else {
        if (!(args[1] < args[2])) return bad("the lower limit must be below the upper limit.");
        p.limited = true;
        p.lower = args[1];
        p.upper = args[2];
        // Ext2Int would clamp an outside value anyway; moving it here keeps the table consistent
        // and lets the user be told.
        if (p.value < p.lower || p.value > p.upper) {
          p.value = std::clamp(p.value, p.lower, p.upper);
          if (s.Prints(0)) *s.out << " PARAMETER " << Int(k) << " MOVED INTO ITS NEW LIMITS.\n";
        }
        if (s.Prints(1))
          *s.out << " PARAMETER " << Int(k) << " LIMITS SET TO " << Num(p.lower, 4) << " .. " << Num(p.upper, 4)
                 << '\n';
      }
    }
    // The internal coordinates changed: the covariance held in them is meaningless now. The
    // values and the error estimates (next steps) stay.
    s.Forget();
    return finish(Status::kOk);
  }
  if (WordIs(w[0], "MIGRAD") || WordIs(w[0], "MINIMIZE")) {
    // Zero stands for an omitted argument: Prepare turns it into the default call limit, and
    // Migrad turns a zero tolerance into 0.1.
    const long limit = args.size() >= 1 ? numberOf(args[0]) : 0;
    const double tol = args.size() >= 2 ? args[1] : 0.0;
    return finish(s.Migrad(limit, tol));
  }
  if (WordIs(w[0], "IMPROVE")) {
    const long limit = args.size() >= 1 ? numberOf(args[0]) : 0;
    return finish(s.Improve(limit));
  }
  // Also reached by SET alone or with a second word that matches none of the settings above.
  return bad("unknown command.");
}

}  // namespace minuit
