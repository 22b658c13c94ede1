// Ab-initio indexing of the displayed pattern ("Ab initio indexing" on the Settings dialog's
// lattice page): the marked lines go through the converter Grenlap and the indexing program
// Tessal, the user picks one of the candidate primitive cells, optionally reduced to its
// conventional cell by LePage, and the lattice and the orientation go into the dialog's working
// copy together (nothing is committed here; the dialog's Apply or OK does that).
//
// Children are programs of the program folder started through the module shell (argument list,
// no shell, standard input closed, time limit); every output is deleted before the chain runs
// and checked after each child, so that files of an earlier run are never taken for new ones.
// Every failure ends the step with a message and leaves the lattice and the orientation as they
// were; the two never disagree.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/run_outputs.h"
#include "model/warnings.h"
#include "workflow/abinitio_files.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace mirvo::workflow {

// The user's choice in the candidate window: ChosenBasis 0 = none (Cancel, the window's frame,
// or no candidate); RunLePage asks for the conventional cell.
struct CandidateChoice {
  int ChosenBasis = 0;
  bool RunLePage = false;
};

// The candidate window and the Settings dialog, as the step uses them.
class AbInitioNeighbours {
 public:
  virtual ~AbInitioNeighbours() = default;
  // Shows frmAbInitioResults modally with these captions (none: "There are no solutions!").
  virtual CandidateChoice ShowCandidates(const std::vector<std::string>& Captions) = 0;
  // Puts the lattice (rows a, b, c) and the orientation (Bunge degrees, phi1 without the
  // magnetic rotation, as the program state keeps it) into the working copy and its boxes; the
  // dialog commits both together.
  virtual void SetWorkingSolution(const Matrix3& Lattice, const std::array<double, 3>& EulerAngles) = 0;
};

// The Settings dialog's side of SetWorkingSolution: its working copy and boxes (the same
// arguments), committed together by the dialog's Apply (either page) or OK.
class AbInitioWorkingCopy {
 public:
  virtual ~AbInitioWorkingCopy() = default;
  virtual void SetWorkingSolution(const Matrix3& Lattice, const std::array<double, 3>& EulerAngles) = 0;
};

inline constexpr char kCellsTitle[] = "Cells";
inline constexpr int kMaxConverterLines = 16;  // the converter reads the first 16 lines
inline constexpr int kMinIndexingLines = 4;    // the indexing program needs four vectors
inline constexpr char kAbInitioTooFewLinesMessage[] =
    "Ab initio indexing needs at least four marked lines of three or more points each among the "
    "first 16 lines. Nothing was changed.";
inline constexpr char kOnlySixteenMessage[] = "Only the first 16 marked lines are used for ab initio indexing.";

// The "Cells" box: "  The cells are :   " + input + "   and   " + conventional +
// "   Conventional cell will be used.  ".
std::string CellsBoxText(const std::string& InputCell, const std::string& ConventionalCell);

class AbInitioIndexing {
 public:
  AbInitioIndexing(ProgramState& State, PlatformServices& Services, ModuleShell& Shell, AbInitioNeighbours& Neighbours);

  void SetNeighbours(AbInitioNeighbours& Neighbours) { neighbours_ = &Neighbours; }

  // The whole step; sets ChosenBasis and RunLePage in the program state from the window.
  void cmdAbInitioIndexing_Click();

  // The converter's inputs in the program folder for the displayed pattern: "BAS-DAT.FVK"
  // (camera length, wavelength, half the picture's diagonal) and "Kossel.lns" (every marked line,
  // its points measured from the pattern centre). False, with a message, when one cannot be
  // written.
  bool CreateFilesForFalvon_MRV();

 private:
  // The LePage job for the chosen solution's cell line, replacing the indexing program's
  // "LePage.inp"; false, with a message, when it cannot be written.
  bool WriteLePageJob(const std::string& CellLine);
  // The cell of the chosen solution's cell line of "LePage.inp" (the primitive cell).
  core::LatticeParameters TakeCellFromLePageInput(const std::string& CellLine) const;
  // LePage's listing and the "Cells" box: the transformation and the conventional cell when the
  // user takes it; nothing after Cancel or, with a message, when the listing is unusable.
  std::optional<LePageListing> TakeConventionalCell();
  // The lattice and the orientation of the direct basis D with the cell of its own vectors (T
  // null) or, through LePage's transformation T, with the conventional cell, into the Settings
  // dialog's working copy. False, with a message, when they do not describe one lattice.
  bool ApplyIndexingSolution(const core::Mat3& D, const core::LatticeParameters& Cell, const core::Mat3* T);
  void RefuseResult(const std::string& Why);
  void Warn(const std::string& text);
  bool WriteFile(const std::string& name, const std::string& text);
  // Runs a program of the program folder; false, with a message naming it, unless it ended
  // with status 0 and left every one of the outputs, each written by this run (Run began before
  // the old outputs were deleted).
  bool RunChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& role,
                const std::vector<std::string>& outputs, RunOutputs& Run);
  void DeleteExchangeFile(const std::string& name);
  std::string PathOf(const std::string& name) const;

  ProgramState& state_;
  PlatformServices& services_;
  ModuleShell& shell_;
  AbInitioNeighbours* neighbours_;
};

}  // namespace mirvo::workflow
