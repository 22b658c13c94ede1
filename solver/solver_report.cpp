#include "solver/solver_report.h"

#include "common/exchange_files.h"
#include "common/fortran_format.h"
#include "common/fortran_io_error.h"
#include "common/record_file.h"
#include "solver/strain_solver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <locale>

namespace mirvo::solver {

namespace {

constexpr std::array<const char*, 6> kTensorNames = {"epsilon11", "epsilon22", "epsilon33",
                                                     "epsilon23", "epsilon13", "epsilon12"};

}  // namespace

std::string StrategyLabel(int strategy) {
  std::string label = strategy == 0 ? "1" : strategy == 1 ? "2" : "";
  label.resize(40, ' ');
  return label;
}

void WRITE_REPORT_HEADER(const SolverWork& w, fio::RecordWriter& out) {
  const std::string stars(77, '*');
  out.Empty();
  out.Write(fio::FreeRecord().Text(stars));
  out.Write(
      fio::Record().X(1).Text("*").X(13).Text("Report of StrainSolver - a part of Quelmaris system").X(11).Text("*"));
  out.Write(fio::FreeRecord().Text(stars));
  out.Empty();
  out.Write(fio::Record().X(29).Text("Report level :").I(w.REPORT_LEVEL, 3));
  out.Empty();
  out.Empty();
  out.Write(fio::Record().X(1).Text("StrainSolver called :"));
  const char* mode = w.MODE == 0   ? "    Determining strain in Microscope Coordinate System"
                     : w.MODE == 1 ? "    Determining strain in Crystal Coordinate System"
                                   : "    Determining strain in Crystal Coordinate System, "
                                     "Plane strain case";
  out.Write(fio::FreeRecord().Text(mode));
  out.Empty();
  out.Write(fio::Record().X(5).Text("Strategy :").I(w.STRATEGY, 3).Text(" - ").A(StrategyLabel(w.STRATEGY), 40));
  out.Write(fio::Record().X(5).Text("Number of fixed parameters :").I(w.NFIX, 3));
  out.Write(fio::Record().X(5).Text("Fixed parameters :"));
  const int N = w.NPAT;
  const int fitEnd = fit::ParametersOfStrategy(w.STRATEGY, N);
  for (int i = 1; i <= w.NFIX; ++i) {
    const int p = w.FIX_LIST[i - 1];
    fio::Record r;
    r.X(10).Text("Fixed ").I(i, 2).Text(" : ").I(p, 3).X(3);
    // Numbers below 1 name no parameter, nor do those beyond this fit's (or all but the tensor
    // components while no pattern is known to tell): a blank name.
    const fit::ParameterMeaning m = p <= fitEnd ? fit::MeaningOf(p, N) : fit::ParameterMeaning{};
    switch (m.kind) {
      case fit::ParameterKind::Tensor:
        r.A(kTensorNames[m.component - 1], 9);
        break;
      case fit::ParameterKind::CentreX:
        r.Text("pattern center x").I(m.pattern, 3);
        break;
      case fit::ParameterKind::CentreY:
        r.Text("pattern center y").I(m.pattern, 3);
        break;
      case fit::ParameterKind::CameraLength:
        r.Text("camera length").I(m.pattern, 3);
        break;
      case fit::ParameterKind::Rotation:  // about axis x, y or z
        r.Text(std::string("rotation ") + "xyz"[m.component - 1]).I(m.pattern, 3);
        break;
      case fit::ParameterKind::None:
        r.A("", 9);
        break;
    }
    out.Write(r);
  }
  out.Empty();
  out.Empty();
}

void WriteLimitsSection(const SolverWork& w, fio::RecordWriter& out) {
  out.Empty();
  out.Empty();
  out.Write(fio::Record().X(5).Text("Limits of optimization parameters :"));
  for (int i = 1; i <= fit::GeometryParameters(w.NPAT); ++i)
    out.Write(fio::Record().X(10).Text("Parameter").I(i, 3).Text(" : ").I(w.BOUNDS_RAW[i - 1], 5));
  out.Empty();
  out.Empty();
  out.Empty();
}

void WriteMinimiserHeading(fio::RecordWriter& out) {
  out.Empty();
  out.Empty();
  out.Empty();
  out.Write(fio::Record().X(1).Text("MINUIT :"));
  out.Empty();
}

void WriteResultsSection(const SolverWork& w, fio::RecordWriter& out) {
  for (int k = 0; k < 5; ++k) out.Empty();
  out.Write(fio::Record().X(5).Text("Results x 10000:"));
  for (int i = 1; i <= fit::GeometryParameters(w.NPAT); ++i)
    out.Write(fio::Record()
                  .X(10)
                  .Text("Parameter")
                  .I(i, 3)
                  .Text(",  value :")
                  .F(w.PARVAL[i - 1] * 10000, 7, 1)
                  .Text(",  error :")
                  .F(w.PARERR[i - 1] * 10000, 7, 1));
}

namespace {

std::string Indices(const int hkl[3]) {
  return std::to_string(hkl[0]) + " " + std::to_string(hkl[1]) + " " + std::to_string(hkl[2]);
}

// Why lines were left out: of one line, or of several for the same reason.
std::string LeftOutBecause(LeftOutReason why, bool several) {
  switch (why) {
    case LeftOutReason::TooFewPoints:
      return several ? "each has fewer than three points" : "it has fewer than three points";
    case LeftOutReason::NoCone:
      return several ? "the points of each lie on one straight line of the picture, or too nearly so, and "
                       "determine no cone"
                     : "its points lie on one straight line of the picture, or too nearly so, and determine no cone";
    case LeftOutReason::BeyondBraggLimit:
      return std::string(several ? "their reflections have" : "its reflection has") +
             " no cone at the wavelength of the pattern (lambda |g| / 2 > 1): check " + (several ? "their" : "its") +
             " indices and the wavelength";
  }
  return "";
}

}  // namespace

void WriteLinesLeftOut(const SolverWork& w, fio::RecordWriter& out) {
  for (int p = 1; p <= w.NPAT; ++p) {
    const PatternData& P = w.pat[p - 1];
    for (int k = 0; k < P.LINES_LEFT_OUT; ++k) {
      const LeftOutLine& line = P.LEFT_OUT[k];
      out.Write(fio::FreeRecord().Text("Pattern " + std::to_string(p) + ", line " + std::to_string(line.LINE) + " (" +
                                       Indices(line.HKL) +
                                       ") : left out of the fit: " + LeftOutBecause(line.WHY, false) + "."));
    }
  }
}

std::string LinesLeftOutNote(const SolverWork& w) {
  std::string note;
  for (int p = 1; p <= w.NPAT; ++p) {
    const PatternData& P = w.pat[p - 1];
    for (LeftOutReason why : {LeftOutReason::TooFewPoints, LeftOutReason::NoCone, LeftOutReason::BeyondBraggLimit}) {
      std::string numbers;
      int count = 0;
      for (int k = 0; k < P.LINES_LEFT_OUT; ++k)
        if (P.LEFT_OUT[k].WHY == why) numbers += (count++ == 0 ? "" : ", ") + std::to_string(P.LEFT_OUT[k].LINE);
      if (count == 0) continue;
      note += std::string(note.empty() ? "Lines left out of the fit: " : "; ") + (count == 1 ? "line " : "lines ") +
              numbers + " of pattern " + std::to_string(p) + " (" + LeftOutBecause(why, count > 1) + ")";
    }
  }
  return note.empty() ? note : note + ".";
}

void WriteNote(fio::RecordWriter& out, const std::string& text) { out.Write(fio::FreeRecord().Text(text)); }

void WRITE_SENSITIVITY(const SolverWork& w, const std::function<double(const double*)>& fcn, int npar,
                       const std::string* names) {
  int nf = 0;
  for (int i = 1; i <= npar; ++i)
    if (!w.IsFixed(i)) ++nf;
  fio::RecordFile file(kSensitivityFile, fio::Replace::WhenComplete);
  file.Write(fio::FreeRecord().Int(nf));
  for (int i = 1; i <= npar; ++i)
    if (!w.IsFixed(i)) file.Write(fio::FreeRecord().Text(names[i - 1]));
  file.Empty();
  double X[kMaxParameters];
  for (int i = 1; i <= npar; ++i) {
    if (w.IsFixed(i)) continue;
    file.Write(fio::FreeRecord().Text(names[i - 1]));
    file.Write(fio::FreeRecord().Real(w.BOUND[i - 1]));
    for (int j = -25; j <= 25; ++j) {
      for (int k = 0; k < kMaxParameters; ++k) X[k] = w.PARVAL[k];
      X[i - 1] = j * w.BOUND[i - 1] / 25 + w.PARVAL[i - 1];
      file.Write(fio::FreeRecord().Real(fcn(X)));
    }
  }
  file.Close();
}

// The report's stream buffer over a file descriptor. Text collects in pending_ and goes to the
// file in pieces that end with a record's "\n", at file offset written_, which therefore always
// lies at the end of a whole record.
class ReportFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(int fd) : fd_(fd) {}
  ~Buffer() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Writes what is pending up to its last "\n" (everything when `all`); false when the file
  // system refused a write, now or before.
  bool Flush(bool all) {
    if (failed_) return false;
    const std::size_t n = all ? pending_.size() : pending_.rfind('\n') + 1;  // npos + 1 == 0
    if (n == 0) return true;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t k = ::pwrite(fd_, pending_.data() + done, n - done, static_cast<off_t>(written_ + done));
      if (k > 0) {
        done += static_cast<std::size_t>(k);
        continue;
      }
      if (k < 0 && errno == EINTR) continue;
      // Keep the whole records of what reached the file; `reached_` is where the file system
      // stopped.
      reached_ = written_ + done;
      const std::size_t end = done == 0 ? std::string::npos : pending_.rfind('\n', done - 1);
      CutTo(written_ + (end == std::string::npos ? 0 : end + 1));
      pending_.clear();
      failed_ = true;
      return false;
    }
    written_ += n;
    pending_.erase(0, n);
    return true;
  }

  bool Failed() const { return failed_; }

  // See ReportFile::CloseWith.
  void EndWith(std::string_view record) {
    pending_.append(record.data(), record.size()).append("\r\n");
    const std::string line = pending_.substr(pending_.size() - record.size() - 2);
    if (Flush(true)) return;
    // Drop what was pending and make room: the record starts at the end of the last whole record
    // that leaves it space below where the file system stopped.
    failed_ = false;
    pending_ = line;
    if (Flush(true)) return;
    if (reached_ < line.size()) return;
    CutTo(LastRecordEndAtOrBefore(reached_ - line.size()));
    failed_ = false;
    pending_ = line;
    Flush(true);
  }

  bool IsOpen() const { return fd_ >= 0; }

  // Closes the file; false when closing failed.
  bool CloseFile() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    if (failed_) return traits_type::eof();
    pending_.push_back(traits_type::to_char_type(ch));
    if (pending_.size() >= kChunk && !Flush(false)) return traits_type::eof();
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (failed_) return 0;
    pending_.append(s, static_cast<std::size_t>(n));
    if (pending_.size() >= kChunk && !Flush(false)) return 0;
    return n;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  void CutTo(std::size_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) written_ = size;
  }

  // The end of the last whole record that ends at or before `limit` (0 when none does), read
  // back from the file.
  std::size_t LastRecordEndAtOrBefore(std::size_t limit) const {
    char block[4096];
    std::size_t end = std::min(limit, written_);
    while (end > 0) {
      const std::size_t begin = end > sizeof block ? end - sizeof block : 0;
      const ssize_t k = ::pread(fd_, block, end - begin, static_cast<off_t>(begin));
      if (k != static_cast<ssize_t>(end - begin)) return 0;
      for (std::size_t i = end - begin; i > 0; --i)
        if (block[i - 1] == '\n') return begin + i;
      end = begin;
    }
    return 0;
  }

  int fd_;
  std::string pending_;
  std::size_t written_ = 0;  // bytes in the file, all of them whole records
  std::size_t reached_ = 0;  // the file's size when the file system last refused a write
  bool failed_ = false;
};

ReportFile::ReportFile(const char* name) {
  const int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);  // read back to make room
  if (fd < 0)
    throw SolverFailure(std::string("The solver report ") + name + " cannot be created in the current folder.");
  buffer_ = std::make_unique<Buffer>(fd);
  stream_ = std::make_unique<std::ostream>(buffer_.get());
  stream_->imbue(std::locale::classic());
  records_ = std::make_unique<fio::RecordWriter>(*stream_, fio::LineEnd::CrLf, name);
  crlf_ = std::make_unique<CrLfStreambuf>(buffer_.get());
  printout_ = std::make_unique<std::ostream>(crlf_.get());
  printout_->imbue(std::locale::classic());  // numbers never follow a user locale
  name_ = name;
}

ReportFile::~ReportFile() = default;

bool ReportFile::IsOpen() const { return buffer_->IsOpen(); }

void ReportFile::Close() {
  // A report that could not be written stays open for CloseWith.
  if (!buffer_->Flush(true))
    throw fio::FortranIoError(fio::FortranIoError::Kind::WriteFailed, "Cannot write to " + name_ + ".");
  if (!buffer_->CloseFile())
    throw fio::FortranIoError(fio::FortranIoError::Kind::WriteFailed, "Cannot close " + name_ + ".");
}

void ReportFile::CloseWith(std::string_view record) noexcept {
  if (!buffer_->IsOpen()) return;
  try {
    buffer_->EndWith(record);
  } catch (...) {
    // Out of memory for the record: the file keeps its whole records.
  }
  buffer_->CloseFile();
}

CrLfStreambuf::int_type CrLfStreambuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  if (c == '\n' && last_ != '\r' && traits_type::eq_int_type(target_->sputc('\r'), traits_type::eof()))
    return traits_type::eof();
  last_ = c;
  return target_->sputc(c);
}

std::streamsize CrLfStreambuf::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i)
    if (traits_type::eq_int_type(overflow(traits_type::to_int_type(s[i])), traits_type::eof())) return i;
  return n;
}

}  // namespace mirvo::solver
