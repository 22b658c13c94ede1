// Writing text records: each record is followed by CR LF (files stay readable where Windows
// installations of MirvoCalc read them); console output may use LF instead.
#pragma once

#include "common/fortran_format.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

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

// A file of records, created (or replaced) on construction, written with CR LF. Creation,
// writing and Close() throw FortranIoError (OpenFailed / WriteFailed) with the file name.
// The destructor closes a file that Close() did not, without reporting.
class RecordFile {
 public:
  explicit RecordFile(const std::filesystem::path& path);

  void Write(std::string_view record) { writer_.Write(record); }
  void Write(const Record& record) { writer_.Write(record); }
  void Write(const FreeRecord& record) { writer_.Write(record); }
  void Empty() { writer_.Empty(); }
  void Close();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ofstream file_;
  RecordWriter writer_;
};

}  // namespace mirvo::fio
