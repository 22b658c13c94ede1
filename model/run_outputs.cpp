/*
 * Judges by modification time whether a file came from a run: the constructor stamps the start,
 * Ended the end, Check compares a file with both, and Refusal turns the verdict into a sentence.
 */
#include "model/run_outputs.h"

#include <sys/stat.h>

namespace mirvo {

namespace {

bool Before(const timespec& a, const timespec& b) {
  // Nanoseconds count only when the seconds tie. Equal times are not before each other, so a file
  // stamped exactly at the start or end is still the run's.
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec Now(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

RunOutputs::RunOutputs() : start_(Now(CLOCK_REALTIME_COARSE)) {}

void RunOutputs::Ended() {
  end_ = Now(CLOCK_REALTIME);
  ended_ = true;
}

OutputAge RunOutputs::Check(const std::filesystem::path& File) const {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes.
  if (::stat(File.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return OutputAge::Missing;
  if (Before(info.st_mtim, start_)) return OutputAge::OlderThanTheRun;
  // Without the ended_ test, the zero end_ would make a fresh file look changed afterwards.
  if (ended_ && Before(end_, info.st_mtim)) return OutputAge::ChangedAfterTheRun;
  return OutputAge::OfTheRun;
}

std::string RunOutputs::Refusal(const std::filesystem::path& File, const std::string& Writer) const {
  const std::string name = "\"" + File.filename().string() + "\"";
  switch (Check(File)) {
    case OutputAge::OfTheRun:
      return "";
    case OutputAge::Missing:
      return Writer + " wrote no " + name + ".";
    case OutputAge::OlderThanTheRun:
      return name + " is older than this run of " + Writer + ", so it is not its result.";
    case OutputAge::ChangedAfterTheRun:
      return name + " was changed after " + Writer + " had ended, perhaps by another copy of MirvoCalc in the same " +
             "folder, so it is not its result.";
  }
  return "";
}

}  // namespace mirvo
