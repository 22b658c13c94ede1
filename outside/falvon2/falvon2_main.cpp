// Falvon2 (our stand-in): the orientation search. Started with the name of the job file (as the
// main program writes "Falvon2.fv2"), it reads the job, finds the orientation that indexes the most
// cone axes (see outside/falvon2/orientation_search.h) and writes "Falvon2_fv2.res" in the current
// folder, with "0 -1 -1 -1" as the angles when no orientation indexes enough lines. Never waits
// for input. Tells its progress on the standard output: a search may take some seconds, and ends
// within about 10 s (a job whose search needs more work is refused with a message, see
// kSearchWork). Exit status 0 when the result file was written (a solution or none); otherwise a
// message and status 1, and no result file is left (one of an earlier run is removed first).
#include "common/exchange_files.h"
#include "outside/falvon2/orientation_job.h"
#include "outside/falvon2/orientation_search.h"
#include "outside/program/old_outputs.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>

namespace {

// A line when the search starts, at each tenth of its line pairs and, in between, whenever two
// seconds have passed since the last line.
class ProgressLines {
 public:
  explicit ProgressLines(const mirvo::outside::OrientationJob& job) : job_(job) {}

  void operator()(int done, int total) {
    const auto now = std::chrono::steady_clock::now();
    if (done == 0) {
      std::cout << "Falvon2: searching " << total << " pairs of the " << job_.Axes.size() << " lines against "
                << job_.Families.size() << " families of reflecting planes.\n";
    } else if (done * 10 / total != (done - 1) * 10 / total || now - last_ >= std::chrono::seconds(2)) {
      std::cout << "Falvon2: " << done << " of " << total << " line pairs searched.\n";
    } else {
      return;
    }
    std::cout.flush();
    last_ = now;
  }

 private:
  const mirvo::outside::OrientationJob& job_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char* argv[]) {
  namespace out = mirvo::outside;
  try {
    out::RemoveOldOutputs({mirvo::kFalvon2Fv2Res});
    if (argc != 2) {
      std::cerr << "Falvon2: usage: Falvon2 <job file>\n";
      return 1;
    }
    const std::filesystem::path job_path = argv[1];
    const out::OrientationJob job = out::ReadOrientationJob(job_path);
    ProgressLines progress(job);
    const out::OrientationResult result = out::SearchOrientation(job, std::ref(progress));
    out::WriteOrientationResult(mirvo::kFalvon2Fv2Res, result, job_path.filename().string());
    if (result.Found)
      std::cout << "Falvon2: " << result.Indexed << " of " << result.LineCount << " lines indexed.\n";
    else
      std::cout << "Falvon2: no orientation indexes enough of the " << result.LineCount << " lines.\n";
    if (job.PrintComputationTime) std::cout << "Falvon2: computation time " << result.Seconds << " s\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "Falvon2: " << e.what() << "\n";
    return 1;
  }
}
