// The one writer of whole files: the text byte for byte, a reader that holds the old file reads
// it whole, nothing planted under a name is written through, two processes writing one file
// leave one of their texts whole, and a failure leaves the target and no temporary.
#include "common/atomic_file.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
  // A target that is a folder holding a file: the rename fails, and the folder stays.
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

}  // namespace
}  // namespace mirvo
