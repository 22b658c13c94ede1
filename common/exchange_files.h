// Fixed names of the files the programs exchange in the program folder, used by every writer,
// reader and the clean-up at exit, so that one spelling holds everywhere (Linux names are
// case-sensitive). The names are bare file names; callers put the program folder in front.
#pragma once

#include <array>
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
