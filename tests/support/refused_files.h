// Test support: the four kinds of file that a reader of whole files must refuse unread, and at
// once: a named pipe that no one writes (opened for reading the ordinary way, it would block for
// ever), a link to /dev/zero (read to its end, it would fill the memory), a folder, and a regular
// file one byte longer than the reader's bound (sparse: it takes no room on the disk). A reader
// that blocks on the pipe hangs its case, which the case's time limit reports; there is no timing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace mirvo::test {

enum class SpecialFile { NamedPipe, LinkToDevZero, Folder, Oversized };
inline constexpr std::array<SpecialFile, 4> kSpecialFiles = {SpecialFile::NamedPipe, SpecialFile::LinkToDevZero,
                                                             SpecialFile::Folder, SpecialFile::Oversized};

// "NamedPipe", "LinkToDevZero", "Folder", "Oversized": for the names of cases.
std::string SpecialFileName(SpecialFile Kind);

// Makes Path (which must not exist) a file of that kind; an oversized one is MaxBytes + 1 bytes
// long. Fails the case when it cannot be made.
void MakeSpecialFile(const std::filesystem::path& Path, SpecialFile Kind, std::uint64_t MaxBytes);

// The words every refusal of a file of that kind holds (common/whole_file.h): "a named pipe
// (FIFO), not a regular file", "a character device, not a regular file", "a folder, not a regular
// file", and for an oversized file its length, MaxBytes + 1 bytes.
std::string RefusalWords(SpecialFile Kind, std::uint64_t MaxBytes);

// One reader of a file, as a table of readers lists it: Read reads File (in the current folder)
// through the reader's own interface and returns what the reader says of it (the text of its
// failure, or of its message); "" when it took the file without a word.
struct FileReaderCase {
  const char* Name;
  const char* File;
  std::uint64_t MaxBytes;
  std::function<std::string()> Read;
  // A reader that kept its own words for a folder or a file too long, in place of RefusalWords.
  const char* FolderWords = nullptr;
  const char* OversizedWords = nullptr;
  // False for a reader whose words follow the file's name, which its callers give.
  bool NamesFile = true;
};

// For the parameters of failed cases: the reader's name, the kind's name.
void PrintTo(const FileReaderCase& Reader, std::ostream* Out);
void PrintTo(SpecialFile Kind, std::ostream* Out);

// Makes File a file of Kind and checks that the reader refuses it, naming the file and the
// reason. (The case's own folder must be current.)
void ExpectRefusedUnread(const FileReaderCase& Reader, SpecialFile Kind);

// What Read threw of type Error: its what(); "" when it returned.
template <class Error, class Read>
std::string FailureOf(Read read) {
  try {
    read();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

// A table of readers and kinds, each case in a folder of its own: the fixture, and the names of
// its cases ("<reader><kind>"); the names of cases of kinds alone ("<kind>").
using ReaderAndKind = std::tuple<FileReaderCase, SpecialFile>;
class SpecialFileReaders : public TempFolderTest, public ::testing::WithParamInterface<ReaderAndKind> {
 protected:
  void ExpectRefused() { ExpectRefusedUnread(std::get<0>(GetParam()), std::get<1>(GetParam())); }
};
std::string ReaderAndKindName(const ::testing::TestParamInfo<ReaderAndKind>& Info);
std::string KindName(const ::testing::TestParamInfo<SpecialFile>& Info);

}  // namespace mirvo::test
