// Test helpers: runs one program of the program folder in the current folder, the way the main
// program starts it (argument list, no shell, standard input closed), and collects its output;
// limits the size of the files written meanwhile, as a full disk does.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace mirvo::test {

// While it lives, no file this process (or a child it starts) writes may grow beyond Bytes: a
// write beyond fails with EFBIG ("File too large"), as on a full disk, since SIGXFSZ is ignored
// meanwhile. Each test case runs as a process of its own, so nothing else of the test writes in
// between. Bytes of 0 or less: no limit.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(long long Bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  bool active_;
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

struct ProgramRun {
  int exit_status = -1;  // the exit code, or -1 when the program did not end normally
  std::string output;    // standard output and standard error together
  bool timed_out = false;
};

// Runs ProgramDir()/name with the arguments and StandardInput (a file, /dev/null by default) as
// its standard input; a run longer than limit_seconds is killed. The output is captured in a file
// outside the current folder, so that the folder holds only what the program wrote. With
// FileSizeLimit > 0 no file the program writes may grow beyond that many bytes (a write beyond
// fails as on a full disk; the captured output counts too).
ProgramRun RunProgram(const std::string& name, const std::vector<std::string>& arguments = {}, int limit_seconds = 120,
                      const std::string& StandardInput = "/dev/null", long long FileSizeLimit = 0);

}  // namespace mirvo::test
