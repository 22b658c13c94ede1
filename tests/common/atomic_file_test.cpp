// The one writer of whole files: the text byte for byte, a reader that holds the old file reads
// it whole, nothing planted under a name is written through, two processes writing one file
// leave one of their texts whole, and a failure leaves the target and no temporary. What it
// replaces keeps what the user gave it: a link stays a link, the file keeps its mode, a file that
// may not be written is refused, and a name as long as the file system allows can be written.
#include "common/atomic_file.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public test::TempFolderTest {
 protected:
  // The names in the case's folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) names.insert(entry.path().filename().string());
    return names;
  }
};

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  std::string text;
};

class AtomicFileWrites : public AtomicFile, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(AtomicFileWrites, GiveTheTextByteForByteAndLeaveNothingElse) {
  if (GetParam().before != nullptr) test::WriteFile("target.txt", GetParam().before);
  WriteFileAtomically(Folder() / "target.txt", GetParam().text);
  EXPECT_EQ(test::ReadFile("target.txt"), GetParam().text);
  EXPECT_EQ(Names(), std::set<std::string>{"target.txt"});
}

INSTANTIATE_TEST_SUITE_P(Texts, AtomicFileWrites,
                         ::testing::Values(WriteCase{"New", nullptr, " 1\r\n"},
                                           WriteCase{"Replaced", "a longer old text\r\n", " 0\r\n"},
                                           WriteCase{"Empty", "old", ""},
                                           WriteCase{"Binary", nullptr, std::string("\0\x7f\xff\r\n", 5)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFile, AReaderOfTheOldFileReadsItWhole) {
  test::WriteFile("flag.txt", " -1\r\n");
  const int old = ::open("flag.txt", O_RDONLY);
  ASSERT_GE(old, 0);
  WriteFileAtomically("flag.txt", " 0\r\n");  // a bare name: the current folder
  char bytes[16] = {};
  const ssize_t n = ::read(old, bytes, sizeof bytes);
  ::close(old);
  EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0), " -1\r\n");
  EXPECT_EQ(test::ReadFile("flag.txt"), " 0\r\n");
}

// A name another writer might use (the target's, behind a fixed suffix, or this process's own
// first temporaries) holds a file or a link to one: neither is written through.
TEST_F(AtomicFile, NothingPlantedUnderAnotherNameIsWrittenThrough) {
  test::WriteFile("victim.txt", "the user's file");
  test::WriteFile("List.HKL.tmp", "another copy's temporary");
  for (int i = 0; i < 8; ++i)
    fs::create_symlink(Folder() / "victim.txt", ".List.HKL.tmp" + std::to_string(::getpid()) + "-" + std::to_string(i));
  WriteFileAtomically("List.HKL", "the list");
  EXPECT_EQ(test::ReadFile("List.HKL"), "the list");
  EXPECT_EQ(test::ReadFile("victim.txt"), "the user's file");
  EXPECT_EQ(test::ReadFile("List.HKL.tmp"), "another copy's temporary");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("List.HKL")));
  EXPECT_EQ(Names().size(), 3u + 8u);
}

// Two copies write one file of their shared folder at once, again and again, while a third
// reads it: every read finds one of their texts whole, and no temporary is left.
TEST_F(AtomicFile, TwoProcessesWritingOneFileLeaveOneTextWhole) {
  const std::string texts[2] = {std::string(20000, 'a') + "\r\n", std::string(30000, 'b') + "\r\n"};
  WriteFileAtomically("shared.txt", texts[0]);
  std::vector<pid_t> writers;
  for (const std::string& text : texts) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        for (int i = 0; i < 40; ++i) WriteFileAtomically("shared.txt", text);
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    writers.push_back(pid);
  }
  int reads = 0, whole = 0;
  std::vector<int> statuses(writers.size(), -1);
  for (std::size_t ended = 0; ended < writers.size();) {
    for (std::size_t w = 0; w < writers.size(); ++w) {
      int status = 0;
      if (statuses[w] == -1 && waitpid(writers[w], &status, WNOHANG) == writers[w]) {
        statuses[w] = status;
        ++ended;
      }
    }
    const std::string read = test::ReadFile("shared.txt");
    ++reads;
    whole += read == texts[0] || read == texts[1];
  }
  EXPECT_EQ(whole, reads);
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  EXPECT_EQ(Names(), std::set<std::string>{"shared.txt"});
}

TEST_F(AtomicFile, AFailureThrowsNamingTheTargetAndLeavesNoTemporary) {
  // A folder that is not there: the temporary cannot be made.
  try {
    WriteFileAtomically(Folder() / "no such folder" / "x.txt", "text");
    ADD_FAILURE() << "no failure";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("no such folder/x.txt"), std::string::npos) << e.what();
  }
  // Links that lead round in a circle: the walk stops, and both stay.
  fs::create_symlink("round.b", "round.a");
  fs::create_symlink("round.a", "round.b");
  try {
    WriteFileAtomically("round.a", "text");
    ADD_FAILURE() << "no failure";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ELOOP);
  }
  EXPECT_EQ(fs::read_symlink("round.a"), "round.b");
  EXPECT_EQ(fs::read_symlink("round.b"), "round.a");
  fs::remove("round.a");
  fs::remove("round.b");
  // A target that is a folder holding a file: refused, and the folder stays.
  fs::create_directory("target");
  test::WriteFile("target/inside.txt", "kept");
  EXPECT_THROW(WriteFileAtomically("target", "text"), std::system_error);
  EXPECT_EQ(test::ReadFile("target/inside.txt"), "kept");
  EXPECT_EQ(Names(), std::set<std::string>{"target"});
}

TEST_F(AtomicFile, AWriterDroppedBeforeItsCommitLeavesTheTargetAsItWas) {
  test::WriteFile("kept.txt", "old text");
  {
    AtomicFileWriter writer("kept.txt");
    writer.Append("new text that is never committed");
  }
  EXPECT_EQ(test::ReadFile("kept.txt"), "old text");
  AtomicFileWriter writer("kept.txt");
  writer.Append("new ");
  writer.Append("text");
  writer.Commit();
  EXPECT_EQ(test::ReadFile("kept.txt"), "new text");
  EXPECT_THROW(writer.Commit(), std::system_error);  // once only
  EXPECT_EQ(Names(), std::set<std::string>{"kept.txt"});
}

// The permission bits of Path (through links).
unsigned ModeOf(const fs::path& Path) {
  struct stat status {};
  EXPECT_EQ(::stat(Path.c_str(), &status), 0) << Path;
  return status.st_mode & 07777;
}

// The names in Folder and in its subfolders, as paths relative to it.
std::set<std::string> Tree(const fs::path& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(Folder))
    names.insert(entry.path().lexically_relative(Folder).string());
  return names;
}

// How the target "target.txt" stands before the write: Make builds it; the file it leads to
// then holds the new text and has Mode; links stay the links they were.
struct KeepCase {
  const char* name;
  std::function<void(const fs::path& Folder)> make;
  const char* file;  // the regular file "target.txt" leads to, relative to the folder
  unsigned mode;
};

void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileKeeps : public AtomicFile, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(AtomicFileKeeps, TheLinksAndTheModeOfWhatItReplaces) {
  const KeepCase& c = GetParam();
  c.make(Folder());
  const std::set<std::string> before = Tree(Folder());
  std::vector<std::pair<std::string, fs::path>> links;
  for (const std::string& name : before)
    if (fs::is_symlink(fs::symlink_status(name))) links.emplace_back(name, fs::read_symlink(name));

  WriteFileAtomically("target.txt", "new text\r\n");

  EXPECT_EQ(test::ReadFile(c.file), "new text\r\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.file)));
  EXPECT_EQ(ModeOf(c.file), c.mode);
  for (const auto& [name, to] : links) {
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(name))) << name << " is no link any more";
    EXPECT_EQ(fs::read_symlink(name), to) << name;
  }
  std::set<std::string> expected = before;
  expected.insert(c.file);  // a link that led nowhere leads to the new file
  EXPECT_EQ(Tree(Folder()), expected);
}

void Existing(const fs::path& Path, unsigned Mode) {
  test::WriteFile(Path, "old text\r\n");
  ASSERT_EQ(::chmod(Path.c_str(), Mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileKeeps,
    ::testing::Values(
        KeepCase{"ModeSixHundred", [](const fs::path&) { Existing("target.txt", 0600); }, "target.txt", 0600},
        KeepCase{"ModeSixForty", [](const fs::path&) { Existing("target.txt", 0640); }, "target.txt", 0640},
        KeepCase{"ModeSevenFiveFive", [](const fs::path&) { Existing("target.txt", 0755); }, "target.txt", 0755},
        KeepCase{"RelativeLinkIntoAFolder",
                 [](const fs::path&) {
                   fs::create_directory("data");
                   Existing("data/real.txt", 0640);
                   fs::create_symlink("data/real.txt", "target.txt");
                 },
                 "data/real.txt", 0640},
        KeepCase{"ChainOfRelativeAndAbsoluteLinks",
                 [](const fs::path& Folder) {
                   fs::create_directory("data");
                   Existing("data/real.txt", 0600);
                   fs::create_symlink("real.txt", "data/near.lnk");
                   fs::create_symlink(Folder / "data" / "near.lnk", "target.txt");
                 },
                 "data/real.txt", 0600},
        KeepCase{"LinkThatLeadsNowhere",
                 [](const fs::path&) {
                   ::umask(022);
                   fs::create_symlink("made.txt", "target.txt");
                 },
                 "made.txt", 0644}),
    [](const auto& info) { return std::string(info.param.name); });

// A target nobody may write, or the file a link leads to that nobody may: refused with
// ReadOnlyFileError naming the target as given, and left as it was, its mode too.
struct ReadOnlyCase {
  const char* name;
  unsigned mode;
  bool throughLink;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileReadOnly : public AtomicFile, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(AtomicFileReadOnly, TargetsAreRefusedAndKept) {
  const ReadOnlyCase& c = GetParam();
  Existing("kept.txt", c.mode);
  if (c.throughLink) fs::create_symlink("kept.txt", "target.txt");
  const char* target = c.throughLink ? "target.txt" : "kept.txt";
  const std::set<std::string> before = Names();
  try {
    WriteFileAtomically(target, "new text\r\n");
    ADD_FAILURE() << "written";
  } catch (const ReadOnlyFileError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + std::string(target) + "' is read-only");
    EXPECT_EQ(e.code().value(), EACCES);
    EXPECT_EQ(WriteFailureDescription(e), "'" + std::string(target) + "' is read-only.");
  }
  ::chmod("kept.txt", 0644);
  EXPECT_EQ(test::ReadFile("kept.txt"), "old text\r\n");
  EXPECT_EQ(Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Modes, AtomicFileReadOnly,
                         ::testing::Values(ReadOnlyCase{"ReadableByAll", 0444, false},
                                           ReadOnlyCase{"ReadableByTheOwner", 0400, false},
                                           ReadOnlyCase{"NoModeAtAll", 0000, false},
                                           ReadOnlyCase{"ThroughALink", 0444, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A target that is no regular file, or a link to one: refused with NotRegularTargetError naming
// the target as given and what it is, and left as it was; nothing is written beside what the
// link leads to (as root, /dev itself could be written).
struct NotRegularCase {
  const char* name;
  std::function<void()> make;  // makes "target"
  const char* words;
};

void PrintTo(const NotRegularCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileNotRegular : public AtomicFile, public ::testing::WithParamInterface<NotRegularCase> {};

TEST_P(AtomicFileNotRegular, TargetsAreRefusedAndKept) {
  GetParam().make();
  const fs::file_status before = fs::status("target");
  const std::set<std::string> names = Names();
  const std::set<std::string> devices = [] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator("/dev")) found.insert(entry.path().filename().string());
    return found;
  }();
  try {
    WriteFileAtomically("target", "new text\r\n");
    ADD_FAILURE() << "written";
  } catch (const NotRegularTargetError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("'target' ") + GetParam().words);
    EXPECT_EQ(WriteFailureDescription(e), std::string("'target' ") + GetParam().words + ".");
  }
  EXPECT_EQ(fs::status("target").type(), before.type());
  EXPECT_EQ(Names(), names);
  std::set<std::string> devicesAfter;
  for (const auto& entry : fs::directory_iterator("/dev")) devicesAfter.insert(entry.path().filename().string());
  EXPECT_EQ(devicesAfter, devices);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AtomicFileNotRegular,
                         ::testing::Values(NotRegularCase{"LinkToDevNull",
                                                          [] { fs::create_symlink("/dev/null", "target"); },
                                                          "is a character device, not a regular file"},
                                           NotRegularCase{"NamedPipe", [] { ASSERT_EQ(::mkfifo("target", 0644), 0); },
                                                          "is a named pipe (FIFO), not a regular file"},
                                           NotRegularCase{"LinkToAFolder",
                                                          [] {
                                                            fs::create_directory("folder");
                                                            fs::create_symlink("folder", "target");
                                                          },
                                                          "is a folder, not a regular file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names as long as the file system allows (255 bytes here), of one byte a character and of two:
// written new and replaced, and nothing is left beside them.
struct LongNameCase {
  const char* name;
  std::string file;
};

void PrintTo(const LongNameCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileLongNames : public AtomicFile, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(AtomicFileLongNames, AreWrittenAndReplaced) {
  const std::string& file = GetParam().file;
  if (::pathconf(Folder().c_str(), _PC_NAME_MAX) != static_cast<long>(file.size()))
    GTEST_SKIP() << "names here are not of at most " << file.size() << " bytes";
  WriteFileAtomically(file, "first\r\n");
  WriteFileAtomically(file, "second\r\n");
  EXPECT_EQ(test::ReadFile(file), "second\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{file});
}

std::string Repeated(const std::string& Part, int Times) {
  std::string text;
  for (int i = 0; i < Times; ++i) text += Part;
  return text;
}

INSTANTIATE_TEST_SUITE_P(Names, AtomicFileLongNames,
                         ::testing::Values(LongNameCase{"OneByteCharacters", std::string(251, 'a') + ".txt"},
                                           LongNameCase{"TwoByteCharacters", "x" + Repeated("\xC3\xA9", 127)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo
