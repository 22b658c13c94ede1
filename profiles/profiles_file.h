// Profile files: the saved points of a pattern with their intensity profiles, the working copy
// of a loaded file, its reference profiles, and its upkeep when marked points are deleted.
//
// Format (one record per line, CR LF; read with the main program's item rule, one item per
// record except the coordinates record, which holds two numbers):
//   "Number of conics :" / N / " "
//   per conic n: " " / "Conic no " n / "Number of discs :" / M
//   per disc k:  "Disc no " k ("Disk no " after a deletion) / x y / 201 profile values
// Integers are written as the main program prints numbers (a blank or a minus sign, the digits,
// one blank). A record of two items puts the second in column 15 (print zones of 14 columns).
// Coordinates are canvas pixels written with SngToSciText, x from column 1 and y from column 15.
// Profile values are integers 17 ... 183, one per record. Copies may hold empty lines where the
// writer puts a single blank; readers take both alike. At most 32 conics of 1 ... 64 discs.
// Conic and disc numbers are 1-based.
#pragma once

#include "profiles/profile_geometry.h"
#include "profiles/profile_sampling.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo::profiles {

inline constexpr int kMaxProfileConics = 32;
inline constexpr int kMaxProfileDiscs = 64;
inline constexpr int kDiscRecords = 203;  // header, coordinates, 201 values
// The longest profile file read: 3 + 32 x (4 + 64 x 203) = 415,875 records, none longer than the
// coordinates record (14 + 13 characters and CR LF) but for the texts the copies carry over;
// 64 bytes a record give 26,616,000 bytes.
inline constexpr std::uint64_t kMaxProfilesFileBytes = 32 << 20;

// A profile file that cannot be used: unreadable, not in the format, or beyond the capacities.
// what() is one sentence for the user.
class ProfilesFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One point as Save writes it: its canvas position and its normalised profile (rounded half to
// even when written).
struct SavedProfilePoint {
  float X = 0;
  float Y = 0;
  Profile Values{};
};

// The text of a saved profile file, one entry of Lines per marked line. Throws ProfilesFileError
// beyond 32 lines or 64 points, and for a coordinate that has no number text.
std::string ProfilesFileText(std::span<const std::vector<SavedProfilePoint>> Lines);

// A profile file as read. Texts are the items as read (leading blanks skipped, a single-blank
// line read as empty), which is how the working copy writes them back.
struct ProfileDisc {
  std::string Header;  // d1
  double X = 0;        // d2, canvas pixels
  double Y = 0;
  Profile Values{};  // d3 ... d203
};
struct ProfileConic {
  std::string Blank;        // c1
  std::string Header;       // c2
  std::string CountHeader;  // c3
  std::vector<ProfileDisc> Discs;
};
struct ProfilesFileContent {
  std::string Title;  // record 1
  std::string Blank;  // record 3
  std::vector<ProfileConic> Conics;
};

// Reads a whole profile file and checks it before anything uses it: every count a whole number
// and every coordinate a number, at most 32 conics of 1 ... 64 discs, every disc complete with
// 201 numeric values, coordinates and values finite in single precision, and the last value
// followed by a line end (a file cut inside it is refused). Content after the last disc is
// ignored.
// Throws ProfilesFileError naming the file, the line and what is wrong.
ProfilesFileContent ParseProfilesText(std::string Text, const std::string& Name);
ProfilesFileContent ReadProfilesFile(const std::filesystem::path& Path);

// The working copy of a loaded file, record by record as the load copies it: texts as read
// (a text read from double quotes that holds a comma or begins with a blank in quotes again, so
// that every reader of the copy finds the same items), the counts as integers, the coordinates again as SngToSciText of their single-precision values
// and the profile values as numbers are printed (the integers of a saved file unchanged).
std::string WorkingCopyText(const ProfilesFileContent& Content);

// The marked lines a loaded file puts on the canvas (single precision, as the disks keep them).
std::vector<std::vector<PointF>> ProfileLinesOf(const ProfilesFileContent& Content);

// The reference profile of disc Disc of conic Conic, read by skipping item by item through the
// blocks before it, as the popup reads it. Nothing when the file cannot be read or holds no
// such block (fewer conics or discs, or a block cut short or not numeric).
std::optional<Profile> ReadReferenceProfile(const std::filesystem::path& WorkFile, int Conic, int Disc);

// Brings the working file in line after a deletion from the marked lines: the conic of Line
// (WholeLine; the last conic moves into its place, as the marked lines do) or disc Point of conic
// Line. Every conic header is renumbered "Conic no " 1, 2, ... and every disc header "Disk no "
// 1, 2, ... within its conic; all other records are copied as read. The new content goes to
// ScratchFile, which then replaces WorkFile, so the working file is never half written. Throws
// ProfilesFileError when the working file cannot be read or used, or Line or Point name no block.
void RewriteProfilesFile(const std::filesystem::path& WorkFile, const std::filesystem::path& ScratchFile,
                         bool WholeLine, int Line, int Point);

// The content after the same deletion (renumbered), for the rewrite and its tests.
ProfilesFileContent WithoutBlock(ProfilesFileContent Content, bool WholeLine, int Line, int Point);
// The text of content in the rewrite's form (counts as integers, headers renumbered, the rest
// copied as the working copy copies it).
std::string RewrittenText(const ProfilesFileContent& Content);

// The profile file of a pattern: the pattern name without its extension followed by
// "_Profiles.txt", in Folder ("/"-joined; no folder when Folder is empty), the whole name
// stripped of leading and trailing blanks.
std::string ProfilesFileName(const std::string& Folder, const std::string& PatternName);

}  // namespace mirvo::profiles
