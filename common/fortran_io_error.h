// The one exception type of the Fortran-style record I/O: end of file, malformed values, files
// that cannot be opened or written, and values outside what an operation can represent.
#pragma once

#include <stdexcept>
#include <string>

namespace mirvo::fio {

class FortranIoError : public std::runtime_error {
 public:
  enum class Kind {
    EndOfFile,    // a read wanted a record or a value after the last record
    Malformed,    // a value that is not of the kind asked for (letters for a number, a null value, ...)
    OpenFailed,   // a file could not be opened for reading or created for writing
    Refused,      // a file to read is not a regular file, or longer than its format can hold
    WriteFailed,  // writing or closing a file failed
    OutOfRange,   // a real that has no nearest integer of the asked width (rounding helpers)
  };

  FortranIoError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind() const { return kind_; }
  bool IsEndOfFile() const { return kind_ == Kind::EndOfFile; }

 private:
  Kind kind_;
};

}  // namespace mirvo::fio
