// Whether a file that a child program or the solver library leaves in the program folder is the
// output of the run that is to be read back: written after the run began and not changed since
// it ended. The callers delete the outputs before each run; beyond that, the check refuses a file
// that survived the deletion, or was left there by something else than the run, and one that
// another copy of the program in the same folder rewrote after the run (while a window was open).
//
// Times are the file system's modification times on the real-time clock. The kernel stamps
// files from its coarse clock, which lags the precise one by up to a tick: the start is read
// from the coarse clock, so that a file written at once is never older than its run, and the
// end from the precise clock, so that a file written just before it is never newer.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace mirvo {

enum class OutputAge { OfTheRun, Missing, OlderThanTheRun, ChangedAfterTheRun };

class RunOutputs {
 public:
  // The run begins: made before its outputs are deleted and it is started.
  RunOutputs();
  // The run, or its latest step, has ended: a file modified later was not written by it.
  // Until it is called only the start counts.
  void Ended();

  OutputAge Check(const std::filesystem::path& File) const;
  // Empty when File is the run's; otherwise the sentence for the user, naming the file and
  // Writer (the program that should have written it): "Writer wrote no "name".", or why the
  // file there is not the run's.
  std::string Refusal(const std::filesystem::path& File, const std::string& Writer) const;

 private:
  timespec start_{};
  timespec end_{};
  bool ended_ = false;
};

}  // namespace mirvo
