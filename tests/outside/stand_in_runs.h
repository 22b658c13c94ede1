// Test helper: one run of a stand-in program as the main program starts it, in a folder that
// holds the outputs of an earlier run and, under each output's name with ".tmp", a file of
// another copy that shares the folder. What the run must leave: its exit status and a message,
// and after a failure none of its outputs (the earlier run's are gone too), after a success each
// written anew; the other copy's files as they were, and no file of its own beside its outputs.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mirvo::test {

struct StandInRun {
  const char* name;                                         // the case's test name
  std::vector<std::pair<std::string, std::string>> inputs;  // files written first: name, text
  std::vector<std::string> arguments;
  int status;           // the exit status expected
  std::string message;  // a text the output must hold
  // Files copied from tests/data first: name in the folder, fixture name. They are read when the
  // case runs: the table is built when the test list is made too, where the data folder is not
  // known.
  std::vector<std::pair<std::string, std::string>> fixtures = {};
};

// The case's name in test messages (not its bytes).
inline void PrintTo(const StandInRun& Case, std::ostream* Out) { *Out << Case.name; }

// Runs Program on the case in the current folder, where each of Outputs holds a file of an
// earlier run first, and checks what the run leaves (see above).
void ExpectStandInRun(const std::string& Program, const std::vector<std::string>& Outputs, const StandInRun& Case);

}  // namespace mirvo::test
