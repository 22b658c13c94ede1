// The indexing program's command line and run driver: the argument table, the prompt, the help
// and usage texts, the order of the steps of one run and its closing timing lines.
//
// Exit statuses: 0 after a normal end (also after a periodogram-only run and the help text),
// 1 after any error. The program waits for Enter only when standard input is a terminal and no
// file argument was given, so that a caller that starts it with a file never hangs.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "indexer/indexing_run.h"

namespace tessal {

// One complete run on the input file `name`. Throws StopRun where the program stops early.
void RUN_INDEXING(IndexingRun& run, const std::string& name);

// The same with every stop caught (for the program entry, the self-test harness and tests);
// `run` should be a fresh context. Returns the exit status the program would give.
int RUN_INDEXING_STATUS(IndexingRun& run, const std::string& name);

struct CommandLine {
  std::vector<std::string> args;  // after the program name
  std::istream* in;               // typed file name and the pause
  std::ostream* out;              // console
  bool stdinIsTerminal = false;
  Clock clock = SystemClock();
};

// The program entry; returns the process exit status.
int INDEXING_MAIN(const CommandLine& cl);
void BANNER(std::ostream& out);

}  // namespace tessal
