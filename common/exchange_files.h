// Fixed names of the files the programs exchange in the program folder, used by every writer,
// reader and the clean-up at exit, so that one spelling holds everywhere (Linux names are
// case-sensitive). The names are bare file names; callers put the program folder in front.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

namespace mirvo {

// A file of the orientation-search chain that cannot be written, or one that is missing, short
// or damaged: thrown by the main program's readers and writers of the chain's files and by the
// chain's own programs. what() is one sentence for the user.
class ChainFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reflection list of the current crystal (written by the reflection-list library).
inline constexpr char kListHkl[] = "List.HKL";
// Solver data file (project-file format), its report, and the one-dimensional scans.
inline constexpr char kSolverDataFile[] = "MirvoCalc.dat";
inline constexpr char kSolverReportFile[] = "MirvoCalc.rep";
inline constexpr char kSensitivityFile[] = "Sensitivity.res";
// Orientation-search chain and conversion-library files.
inline constexpr char kBasisFvk[] = "BASIS.FVK";
inline constexpr char kBasDatFvk[] = "BAS-DAT.FVK";
inline constexpr char kKosselLns[] = "Kossel.lns";
inline constexpr char kSymmetryDat[] = "symmetry.dat";
inline constexpr char kSymmetryPrp[] = "symmetry.prp";
inline constexpr char kReflectsFvk[] = "reflects.fvk";
inline constexpr char kFalvon2Fv2[] = "Falvon2.fv2";
inline constexpr char kFalvon2Fv2Res[] = "Falvon2_fv2.res";
// Pattern-centre and camera-length fit input.
inline constexpr char kPcClDat[] = "PC_CL.dat";
// Ab-initio indexing: the indexing program's input and results, and the lattice-symmetry job.
inline constexpr char kRlvIdx[] = "RLV.idx";
inline constexpr char kRlvIdxRes[] = "RLV_idx.res";
inline constexpr char kLePageInp[] = "LePage.inp";
inline constexpr char kLePageLis[] = "LePage.lis";
// Run flag file (sound setting and running-instance flag), read from the current folder.
inline constexpr char kRunFlagFile[] = "MirvoCalc_ini.txt";
// Profile matching: the working profile file and the scratch file it is rewritten through.
inline constexpr char kProfileWorkFile[] = "FileWithProfiles.txt";
inline constexpr char kProfileScratchFile[] = "tmpProfils.txt";
// Line detection input and result; both stay after exit. ("Determied" is the file's real name.)
inline constexpr char kHarbelDat[] = "Harbel.dat";
inline constexpr char kDetectedConesFile[] = "DetermiedCones.res";

// The longest file of each name that is read: a longer one is refused unread, as is anything of
// the name that is not a regular file (common/whole_file.h). Each bound is what the file's
// writers can write at the capacities of its format, with room to spare for a copy of another
// make (a Windows installation's programs, an editor's blanks); a line of free text is taken at
// 1 KiB, a name or a path at 4 KiB (Linux's longest path; Windows allows 260 characters).
//
// The reflection list: at most 4,096 entries of 40 bytes from the library (164 KB); one of
// another make may list more: 16 MiB hold 200,000 entries of 80 bytes.
inline constexpr std::uint64_t kListHklMaxBytes = 16 << 20;
// The solver data file and every project (the same format): at most 47 lines of settings, 16
// elements of 7 lines and 128 atom lines (2,160 lines) and 10 patterns of 25 lines and 32 lines
// of 2 + 64 point lines (21,370 lines), 23,577 lines of at most 90 bytes, and 11 names (the
// folder and 10 picture names) of 4 KiB: about 2.2 MB.
inline constexpr std::uint64_t kMaxProjectFileBytes = 16 << 20;
// The one-dimensional scans: 1 + 66 + 1 records of names and 66 blocks of 2 + 51 records, 3,566
// records of about 30 bytes: about 110 KB.
inline constexpr std::uint64_t kSensitivityFileMaxBytes = 1 << 20;
// "BASIS.FVK" and "symmetry.dat": 10 and 2 lines of at most 70 bytes.
inline constexpr std::uint64_t kBasisFileMaxBytes = 64 << 10;
inline constexpr std::uint64_t kSymmetryDatMaxBytes = 64 << 10;
// "BAS-DAT.FVK": 4 lines of at most 50 bytes.
inline constexpr std::uint64_t kBasDatFileMaxBytes = 64 << 10;
// "Kossel.lns": the count and 32 lines of a count and 64 points of 54 bytes (about 113 KB); the
// converter reads the first 16 lines of a longer file made by hand.
inline constexpr std::uint64_t kKosselFileMaxBytes = 1 << 20;
// "symmetry.prp": 3 header lines and 4 lines for each of at most 24 operations, lines of 1 KiB:
// 99 KiB.
inline constexpr std::uint64_t kSymmetryPrpMaxBytes = 128 << 10;
// "reflects.fvk": 4 header lines and at most 999 families of one line, lines of 1 KiB: 1,003 KiB.
inline constexpr std::uint64_t kReflectsFileMaxBytes = 1 << 20;
// "Falvon2_fv2.res": 9 lines, one of them the job's name (a path).
inline constexpr std::uint64_t kOrientationResultMaxBytes = 64 << 10;
// "PC_CL.dat": 32 lines of a count, 64 points and the cone vector (2,113 lines of at most 70
// bytes) and the end mark: about 148 KB.
inline constexpr std::uint64_t kPcClFileMaxBytes = 1 << 20;
// "RLV_idx.res": two listings of at most 128 solutions, each of about 30 lines and a line for
// each of at most 999 reflections, and the relationships of the 8,128 pairs of solutions in 11
// lines each, no line longer than 64 bytes: about 23 MB.
inline constexpr std::uint64_t kIdxResultsMaxBytes = 64 << 20;
// "LePage.inp": at most 128 jobs of 5 lines (the indexing program's; the main program rewrites it
// as one job) of at most 90 bytes: about 58 KB.
inline constexpr std::uint64_t kLePageJobMaxBytes = 1 << 20;
// "LePage.lis": the stand-in lists about 2 KB a job; the listing of the lattice-symmetry program
// of a Windows installation runs to a few dozen KB a job.
inline constexpr std::uint64_t kLePageListingMaxBytes = 16 << 20;
// The run flag file: one integer on one line.
inline constexpr std::uint64_t kRunFlagMaxBytes = 4 << 10;
// "Harbel.dat": about 40 lines of constants, geometry and half-angles, then one line for each
// grey value of the largest picture (67,108,864 pixels), at most " 255 " and CR LF.
inline constexpr std::uint64_t kHarbelFileMaxBytes = 7 * std::uint64_t{67108864} + (1 << 20);
// "DetermiedCones.res": the count and at most 100,000 cones (the main program's reader refuses
// more) of three numbers, a line of at most 51 bytes: about 5.1 MB.
inline constexpr std::uint64_t kDetectedConesMaxBytes = 8 << 20;

// Data files of the program folder, laid out by the build. The scattering-factor table's layout
// and its one reader are common/scattering_table.h.
inline constexpr char kScatteringTableFile[] = "f0_WaasKirf.dat";
// Sound N (1 to 9) is kSoundFilePrefix + N + kSoundFileSuffix.
inline constexpr char kSoundFilePrefix[] = "Sounds/sound";
inline constexpr char kSoundFileSuffix[] = ".wav";
inline constexpr char kNormalCursorFile[] = "Icons/Cursors/NORMAL04.cur";
inline constexpr char kDragMoveCursorFile[] = "Icons/Cursors/DRAGMOVE.CUR";

// The exchange files deleted from the program folder when the main window unloads, in this order.
// The profile working file follows them under the name the profile state holds (empty when no
// profiles were loaded); the line-detection files are not deleted.
inline constexpr std::array<const char*, 17> kShutdownDeletions = {
    kListHkl,         kSolverDataFile, kFalvon2Fv2Res, kFalvon2Fv2,  kPcClDat,     kReflectsFvk,
    kBasisFvk,        kBasDatFvk,      kKosselLns,     kSymmetryDat, kSymmetryPrp, kSolverReportFile,
    kSensitivityFile, kRlvIdxRes,      kRlvIdx,        kLePageInp,   kLePageLis,
};

}  // namespace mirvo
