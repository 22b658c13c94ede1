// The one reader of whole files that a user or a peer program can name: projects, pictures,
// profile files, the solver's data file, the exchange files of the program folder and the console
// programs' job and input files all come in through it.
//
// It never blocks and never reads without end: the file is opened without blocking (O_NONBLOCK,
// so a named pipe without a writer returns at once), the open descriptor is examined (fstat, so
// nothing can be swapped in between the check and the read), and anything that is not a regular
// file (a folder, a named pipe, a device such as /dev/zero, a socket) is refused unread, and so is
// a file longer than the caller's bound, which each format derives from what it can hold. A
// symbolic link is read as the file it leads to: a link to a regular file is read, a link to a
// device is refused as the device. A file that grows while it is read is refused once it passes
// the bound, so at most the bound and one byte are ever held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace mirvo {

// Why a whole file could not be read. what() is "'" + path + "' " + Problem().
class WholeFileError : public std::runtime_error {
 public:
  enum class Reason {
    Missing,     // no file of the name (or a link that leads nowhere)
    Unreadable,  // it exists but cannot be opened or read (a mode, an I/O error)
    NotRegular,  // a folder, a named pipe, a device or a socket
    TooLarge,    // longer than the bound of its format
  };
  WholeFileError(Reason Why, int Errno, const std::filesystem::path& Path, std::string Problem);
  Reason Why() const { return why_; }
  // The system's error number behind Missing and Unreadable; 0 for the two refusals.
  int Errno() const { return errno_; }
  // True for the two refusals: the file is there, but it is no file of the format.
  bool Refused() const { return why_ == Reason::NotRegular || why_ == Reason::TooLarge; }
  // What is wrong, as the predicate of a sentence about the file: "does not exist", "cannot be
  // read (Permission denied)", "is a named pipe (FIFO), not a regular file", "is 20000000 bytes
  // long, more than the 16777216 bytes its format can hold".
  const std::string& Problem() const { return problem_; }

 private:
  Reason why_;
  int errno_;
  std::string problem_;
};

// What a file of the type in Mode (st_mode) is, for the words of a refusal: "a folder", "a named
// pipe (FIFO)", "a character device", "a block device", "a socket", "a regular file", or
// "something else".
std::string FileTypeName(unsigned Mode);

// The bytes of the regular file Path, at most MaxBytes of them. Throws WholeFileError.
std::string ReadWholeFile(const std::filesystem::path& Path, std::uint64_t MaxBytes);

}  // namespace mirvo
