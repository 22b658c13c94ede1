/*
 * Gives test cases their folders and byte-wise file access. The program and data folders come from
 * environment variables; SetUp makes a new folder and enters it, so a case's relative paths land
 * there until TearDown goes back and deletes it.
 */
#include "tests/support/test_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace mirvo::test {

namespace fs = std::filesystem;

static fs::path FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives an empty path, so ProgramDir() / name is then looked for in the
  // current folder.
  return value ? fs::path(value) : fs::path();
}

fs::path ProgramDir() { return FromEnvironment("MIRVO_PROGRAM_DIR"); }

fs::path TestData(const std::string& name) { return FromEnvironment("MIRVO_TEST_DATA") / name; }

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::map<std::string, std::string>> ReadKeyedSections(const fs::path& path) {
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::istringstream in(ReadFile(path));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      section = line;
      continue;
    }
    const auto colon = line.find(" : ");
    // The first " : " splits the line: "a : b : c" gives key "a" and value "b : c". A repeated key
    // within a section keeps its last value.
    if (colon != std::string::npos) sections[section][line.substr(0, colon)] = line.substr(colon + 3);
  }
  return sections;
}

void TempFolderTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "mirvo-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  previous_ = fs::current_path();
  fs::current_path(folder_);
}

void TempFolderTest::TearDown() {
  std::error_code ignored;
  // The folder is left before it is removed; with an error_code neither step throws.
  fs::current_path(previous_, ignored);
  fs::remove_all(folder_, ignored);
}

}  // namespace mirvo::test
