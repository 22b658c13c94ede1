// libFuzzer target: a profile file of arbitrary bytes loaded as "Load" loads it. Whatever the
// reader accepts must be within the capacities, its working copy must read back as the same
// points and profiles (a second copy byte for byte the first), the popup's item-by-item reading
// of the copy must find each point's profile where the load put it, and the rewrite after a
// deletion must read back with one block less.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "profiles/profiles_file.h"

namespace {

using namespace mirvo::profiles;

// The reference-profile reader takes a path: the working copy goes to one file of this process,
// removed at exit (the name outlives every static, so the exit handler may still use it).
const std::filesystem::path& WorkFile() {
  static const std::filesystem::path* path = [] {
    const auto* name = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                                 ("fuzz_profiles_reader_" + std::to_string(::getpid()) + ".txt"));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(WorkFile(), ignored);
    });
    return name;
  }();
  return *path;
}

// MirvoCalc's writer puts a position into the working copy as it puts it into a profile file: in
// SngToSciText's single-precision masks, 13 characters wide whatever the value, so that the copy
// is read by the one reader of profile files. The width is kept by the decimals: the sign takes
// the place of a digit, so a negative value keeps one decimal fewer than a positive one of its
// magnitude (-12.2500025 is written "-1.225000E+01", 12.2500025 "1.2250002E+01"). These are the
// decimals of V's mask.
int MaskDecimals(float V) {
  const float magnitude = std::fabs(V);
  const int negative = V < 0 ? 1 : 0;
  if (magnitude >= 10.0f) return 7 - negative;
  if (magnitude >= 1.0f) return 8 - negative;
  return V <= 0 ? 6 : 7;
}

// The working copy writes a position, read as a double, through the single it rounds to with the
// decimals of its mask, and reads that text back as a single. Each step may move it: the single
// by half a step (2^-24 relative), the mask's last decimal by half a unit (of a mantissa of at
// least 1, so at most 0.5 * 10^-decimals relative), the reading back by half a step again.
bool SamePosition(double Read, double Copied) {
  constexpr double kSmallest = std::numeric_limits<float>::min();  // below it singles lose digits
  if (std::fabs(Read) < kSmallest && std::fabs(Copied) < kSmallest) return true;
  const double relative = 0.5 * std::pow(10.0, -MaskDecimals(static_cast<float>(Read))) + std::ldexp(1.0, -23);
  return std::fabs(Read - Copied) <= relative * std::max(std::fabs(Read), std::fabs(Copied));
}

bool SameContent(const ProfilesFileContent& a, const ProfilesFileContent& b) {
  if (a.Conics.size() != b.Conics.size()) return false;
  for (std::size_t n = 0; n < a.Conics.size(); ++n) {
    const auto& da = a.Conics[n].Discs;
    const auto& db = b.Conics[n].Discs;
    if (da.size() != db.size()) return false;
    for (std::size_t k = 0; k < da.size(); ++k) {
      if (!SamePosition(da[k].X, db[k].X) || !SamePosition(da[k].Y, db[k].Y) || da[k].Values != db[k].Values)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  ProfilesFileContent content;
  try {
    content = ParseProfilesText(std::string(reinterpret_cast<const char*>(Data), Size), "fuzz.txt");
  } catch (const ProfilesFileError&) {
    return 0;
  }
  if (content.Conics.size() > static_cast<std::size_t>(kMaxProfileConics)) std::abort();
  for (const ProfileConic& conic : content.Conics) {
    if (conic.Discs.empty() || conic.Discs.size() > static_cast<std::size_t>(kMaxProfileDiscs)) std::abort();
    for (const ProfileDisc& disc : conic.Discs) {
      // Both round to a finite single: below the largest plus half its last step.
      const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
      if (!(std::fabs(disc.X) < limit) || !(std::fabs(disc.Y) < limit)) std::abort();
      for (float v : disc.Values)
        if (!std::isfinite(v)) std::abort();
    }
  }

  // The working copy reads back as the file's points and profiles, and copies itself unchanged.
  const std::string working = WorkingCopyText(content);
  ProfilesFileContent copied;
  try {
    copied = ParseProfilesText(working, "working");
  } catch (const ProfilesFileError&) {
    std::abort();
  }
  if (!SameContent(content, copied) || WorkingCopyText(copied) != working) std::abort();
  const auto lines = ProfileLinesOf(content);
  if (lines.size() != content.Conics.size()) std::abort();

  // The popup reads a point's reference profile from the copy by skipping the blocks before it.
  {
    std::ofstream out(WorkFile(), std::ios::binary | std::ios::trunc);
    out << working;
    if (!out.flush()) std::abort();  // the fuzzer's own file: nothing of the reader
  }
  for (std::size_t n = 0; n < content.Conics.size(); ++n) {
    const auto& discs = content.Conics[n].Discs;
    for (std::size_t k : {std::size_t{0}, discs.size() - 1}) {
      const auto reference = ReadReferenceProfile(WorkFile(), static_cast<int>(n + 1), static_cast<int>(k + 1));
      if (!reference || *reference != discs[k].Values) std::abort();
    }
    if (ReadReferenceProfile(WorkFile(), static_cast<int>(n + 1), static_cast<int>(discs.size() + 1))) std::abort();
  }
  if (ReadReferenceProfile(WorkFile(), static_cast<int>(content.Conics.size() + 1), 1)) std::abort();

  // A deletion from the first conic as the editor makes one: a point only from a line of four or
  // more points, otherwise the whole line.
  if (!content.Conics.empty()) {
    const bool wholeLine = content.Conics[0].Discs.size() < 4;
    const ProfilesFileContent fewer = WithoutBlock(content, wholeLine, 1, 1);
    ProfilesFileContent reread;
    try {
      reread = ParseProfilesText(RewrittenText(fewer), "rewritten");
    } catch (const ProfilesFileError&) {
      std::abort();
    }
    if (!SameContent(fewer, reread)) std::abort();
  }
  return 0;
}
