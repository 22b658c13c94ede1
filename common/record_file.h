// Writing text records: each record is followed by CR LF (files stay readable where Windows
// installations of MirvoCalc read them); console output may use LF instead.
#pragma once

#include "common/fortran_format.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace mirvo {
class AtomicFileWriter;
}

namespace mirvo::fio {

enum class LineEnd { CrLf, Lf };

// Writes records to a stream the caller owns. A stream that has failed throws FortranIoError
// (WriteFailed) at the next write.
class RecordWriter {
 public:
  explicit RecordWriter(std::ostream& out, LineEnd end = LineEnd::CrLf, std::string name = "output");

  void Write(std::string_view record);
  void Write(const Record& record) { Write(record.str()); }
  void Write(const FreeRecord& record) { Write(record.str()); }
  void Empty() { Write(std::string_view()); }

 private:
  std::ostream* out_;
  const char* end_;
  std::string name_;
};

// How a RecordFile replaces a file of its name.
enum class Replace {
  AtOnce,        // the file is created (or emptied) on construction and written in place
  WhenComplete,  // the file is written whole by Close(), through the one writer of whole files
                 // (common/atomic_file.h), whose temporary is created on construction: a file of
                 // the name stays as it was until then, and for good when writing fails (a full
                 // disk leaves no half-written file)
};

// A file of records, written with CR LF. Creation, writing and Close() throw FortranIoError
// (OpenFailed / WriteFailed) with the file name. The destructor closes a file that Close() did
// not, without reporting; with Replace::WhenComplete the records are then dropped and the file
// of the name is left as it was.
class RecordFile {
 public:
  explicit RecordFile(const std::filesystem::path& path, Replace replace = Replace::AtOnce);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void Write(std::string_view record) { writer_.Write(record); }
  void Write(const Record& record) { writer_.Write(record); }
  void Write(const FreeRecord& record) { writer_.Write(record); }
  void Empty() { writer_.Empty(); }
  void Close();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::ostream& Open(Replace replace);

  std::filesystem::path path_;
  std::unique_ptr<AtomicFileWriter> whole_;  // with Replace::WhenComplete, until Close()
  std::ofstream file_;                       // with Replace::AtOnce
  std::ostringstream records_;               // with Replace::WhenComplete: the records so far
  RecordWriter writer_;
};

}  // namespace mirvo::fio
