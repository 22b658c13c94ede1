// Falvon2 (our stand-in): the orientation search. Started with the name of the job file (as the
// main program writes "Falvon2.fv2"), it reads the job, finds the orientation that indexes the most
// cone axes (see outside/falvon2/orientation_search.h) and writes "Falvon2_fv2.res" in the current
// folder, with "0 -1 -1 -1" as the angles when no orientation indexes enough lines. Never waits
// for input. Exit status 0 when the result file was written (a solution or none); otherwise a
// message and status 1, and no result file is written.
#include "common/exchange_files.h"
#include "outside/falvon2/orientation_job.h"
#include "outside/falvon2/orientation_search.h"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char* argv[]) {
  namespace out = mirvo::outside;
  try {
    if (argc != 2) {
      std::cerr << "Falvon2: usage: Falvon2 <job file>\n";
      return 1;
    }
    const std::filesystem::path job_path = argv[1];
    const out::OrientationJob job = out::ReadOrientationJob(job_path);
    const out::OrientationResult result = out::SearchOrientation(job);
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
