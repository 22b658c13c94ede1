// libFuzzer target: the main program's readers of what the orientation-search chain leaves
// ("reflects.fvk" of Brisolt_2, "symmetry.prp" of Pendrax1, "Falvon2_fv2.res" of Falvon2), each
// on the same arbitrary bytes written as its file. A refusal is a ChainFileError; any other
// exception, a crash, a hang, undefined behaviour or a result outside what the readers promise
// is a fault.
#include "workflow/orientation_chain_files.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace mirvo;

// One folder of the process for the files, made at the first input.
const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "mirvo-fuzz-chain-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

fs::path Written(const char* name, const std::uint8_t* data, std::size_t size) {
  const fs::path path = Folder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::abort();
  return path;
}

bool IsRotation(const core::Mat3& R) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double d = 0;
      for (int k = 0; k < 3; ++k) d += R[i][k] * R[j][k];
      if (!(std::fabs(d - (i == j ? 1.0 : 0.0)) < 1e-3)) return false;
    }
  return core::Det3(R) > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::vector<core::Hkl> families = workflow::ReadReflectsFile(Written("reflects.fvk", data, size));
    if (families.empty() || families.size() > static_cast<std::size_t>(workflow::kMaxReflectionFamilies)) std::abort();
  } catch (const ChainFileError&) {
  }
  try {
    const std::vector<core::Mat3> operations = workflow::ReadSymmetryPrp(Written("symmetry.prp", data, size));
    if (operations.empty() || operations.size() > static_cast<std::size_t>(workflow::kMaxSymmetryOperations))
      std::abort();
    for (const core::Mat3& S : operations)
      if (!IsRotation(S)) std::abort();
  } catch (const ChainFileError&) {
  }
  try {
    const workflow::OrientationSearchResult result =
        workflow::ReadOrientationResult(Written("Falvon2_fv2.res", data, size));
    if (result.Found) {
      if (result.Indexed < 1) std::abort();
      for (double angle : result.EulerAngles)
        if (!std::isfinite(angle) || std::fabs(angle) > workflow::kMaxEulerAngleDegrees) std::abort();
    }
  } catch (const ChainFileError&) {
  }
  return 0;
}
