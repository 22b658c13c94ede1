// Test support: a private temporary folder per test case, made current for the case.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace mirvo::test {

// The build's program folder (build/bin), where the deliverables and data files lie.
std::filesystem::path ProgramDir();

// A fixture file under tests/data/ (read only: tests never write into the source tree).
std::filesystem::path TestData(const std::string& name);

// Writes text to a file byte for byte (no line-end translation).
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Reads a whole file byte for byte; fails the test when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A file of "Key : values" lines in sections headed by "[...]" lines (lines before the first
// heading belong to the section ""): section heading → key → the text after " : ".
std::map<std::string, std::map<std::string, std::string>> ReadKeyedSections(const std::filesystem::path& path);

// Each case gets its own empty folder, made the current folder for the case and removed after it.
// Cases run as separate processes under ctest, so changing the current folder is safe.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

}  // namespace mirvo::test
