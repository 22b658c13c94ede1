// The composition root of the program: builds the main window and each subsystem's controller
// once, in the order below, and connects them through the small interfaces each controller
// declares of its neighbours, implemented here by forwarding to the controllers concerned.
//
// main() creates the application, the program state, the platform services and the module
// shell, then this root, and starts it; tests build the same root over the recording double.
// A new controller is one member line below (and, when its neighbours call it, a forward in
// one of the neighbour classes).
#pragma once

#include "app/form1.h"
#include "app/frm_options.h"
#include "core/gui/tuning_widgets.h"
#include "core/simulation_tuning.h"
#include "model/handler_guard.h"
#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "profiles/gui/profile_matching_binding.h"
#include "profiles/profile_matching.h"
#include "workflow/abinitio_indexing.h"
#include "workflow/gui/abinitio_indexing_binding.h"
#include "workflow/gui/fit_dialogs.h"
#include "workflow/gui/line_indexing_binding.h"
#include "workflow/gui/pattern_centre_binding.h"
#include "workflow/gui/strain_determination_binding.h"
#include "workflow/line_indexing.h"
#include "workflow/pc_cl_fit.h"
#include "workspace/gui/pattern_window_binding.h"
#include "workspace/neighbour_services.h"

#include <string>
#include <vector>

namespace mirvo {

class CompositionRoot {
 public:
  // The program folder is the shell's; State, Services and Shell outlive the root.
  CompositionRoot(ProgramState& State, PlatformServices& Services, ModuleShell& Shell);
  ~CompositionRoot();
  CompositionRoot(const CompositionRoot&) = delete;
  CompositionRoot& operator=(const CompositionRoot&) = delete;

  // The main window's start-up (Form_Load): false when the program ends at once, also after an
  // error that stopped it (shown as a handler's error is).
  bool Start(const std::vector<std::string>& Arguments, const std::string& LaunchFolder);

  Form1& MainWindow() { return form1_; }
  PatternWindowBinding& Workspace() { return workspace_; }
  core::SimulationTuning& Tuning() { return tuning_; }
  workflow::LineIndexing& Indexing() { return indexing_; }
  workflow::PatternCentreFit& PatternCentre() { return pcClFit_; }
  workflow::AbInitioIndexing& AbInitio() { return abInitio_; }
  workflow::StrainDeterminationBinding& Strain() { return strain_; }
  profiles::ProfileMatchingBinding& Profiles() { return profiles_; }

 private:
  // What the main window's start-up calls: the tuning frame, the profile tools, the project;
  // ab-initio indexing's files, which the main window writes through its controller; and its
  // end: the question about work that would be lost.
  class MainWindowSide : public MainWindowNeighbours {
   public:
    explicit MainWindowSide(CompositionRoot& Root) : root_(Root) {}
    void SetTuningControls(bool TuningOn) override;
    void SetProfilesLoaded(bool Loaded) override;
    void OpenProject(const std::string& Path) override;
    DiscardAnswer AskBeforeEnding() override;
    bool CreateFilesForFalvon_MRV() override;

   private:
    CompositionRoot& root_;
  };

  // What the pattern workspace calls: the simulation, the reflection list, profile matching
  // and the identification of a line's reflection.
  class WorkspaceSide : public NeighbourServices {
   public:
    explicit WorkspaceSide(CompositionRoot& Root) : root_(Root) {}
    void SetTuningControls(bool Enabled) override;
    void DisablePatternSimulation() override;
    bool BuildReflectionList() override;
    void SetProfilesLoaded(ProgramState& State, bool Enabled) override;
    void OpenProfilePopup(float X, float Y) override;
    void picProfGetAdjustingNew(bool MoveVsScroll, float X, float Y) override;
    void MovePointAlongNormal() override;
    void RewriteProfilesFile(bool WholeLine) override;
    bool ProfilePopupVisible() const override;
    std::optional<std::array<std::int32_t, 3>> IdentifyLineReflection(const ConeVector& Cone) override;

   private:
    CompositionRoot& root_;
  };

  // What the simulation and tuning calls on the editor and the profile tools.
  class TuningSide : public core::TuningNeighbours {
   public:
    explicit TuningSide(CompositionRoot& Root) : root_(Root) {}
    void CanvasRedrawAll() override;
    void EraseAllLineDisks() override;
    bool MarkLineAlongCone(const core::Vec3& Cone) override;
    void ClearProfilesLoaded() override;

   private:
    CompositionRoot& root_;
  };

  // What profile matching uses of the workspace and the simulation.
  class ProfileSide : public profiles::ProfileWorkspace {
   public:
    explicit ProfileSide(CompositionRoot& Root) : root_(Root) {}
    void CanvasRedrawAll() override;
    void DeleteMarkedPoint(bool WholeLine) override;
    void MarkPointsFromSimulation() override;
    core::Canvas& PatternCanvas() override;
    void PatternCanvasChanged() override;

   private:
    CompositionRoot& root_;
  };

  // What "PCL" and "PC" call on the simulation and the editor.
  class PcClSide : public workflow::PcClNeighbours {
   public:
    explicit PcClSide(CompositionRoot& Root) : root_(Root) {}
    void DrawSimulation(bool Overlay) override;
    void SetTuningControls(bool TuningOn) override;
    void CanvasRedrawAll() override;

   private:
    CompositionRoot& root_;
  };

  // Ab-initio indexing's windows until its binding installs itself: no candidate is chosen.
  class UnboundAbInitio : public workflow::AbInitioNeighbours {
   public:
    workflow::CandidateChoice ShowCandidates(const std::vector<std::string>&) override { return {}; }
    void SetWorkingSolution(const Matrix3&, const std::array<double, 3>&) override {}
  };

  // What the strain determination calls after "Update" has been written: the pattern window
  // shows the new lattice and geometry.
  class StrainSide : public workflow::StrainDriverNeighbours {
   public:
    explicit StrainSide(CompositionRoot& Root) : root_(Root) {}
    void ShowUpdatedGeometry() override;

   private:
    CompositionRoot& root_;
  };

  // The shell's stiffness dialog, opened from the plane-stress fit dialog.
  class StiffnessSide : public workflow::StiffnessWindow {
   public:
    explicit StiffnessSide(CompositionRoot& Root) : root_(Root) {}
    void ShowStiffness(QWidget* Parent) override;

   private:
    CompositionRoot& root_;
  };

  ProgramState& state_;
  PlatformServices& services_;
  ModuleShell& shell_;

  // The neighbours are built first; they reach the controllers only once every one is built
  // (no controller calls its neighbours while it is constructed).
  MainWindowSide mainWindowSide_{*this};
  WorkspaceSide workspaceSide_{*this};
  TuningSide tuningSide_{*this};
  ProfileSide profileSide_{*this};
  PcClSide pcClSide_{*this};
  StiffnessSide stiffnessSide_{*this};
  StrainSide strainSide_{*this};
  // Line indexing's and ab-initio indexing's neighbours until their bindings install themselves.
  workflow::LineIndexingNeighbours unboundIndexing_;
  UnboundAbInitio unboundAbInitio_;
  // The guard of the handlers of the bindings below that have no program state of their own.
  HandlerGuard guard_{&state_, services_};

  // The controllers, in the order they are built (and destroyed in reverse). Each binding
  // finds its controls by name in the main window and the pattern window.
  Form1 form1_{state_, services_, shell_, mainWindowSide_};
  PatternWindowBinding workspace_{&form1_, form1_.Pattern(), state_, services_, shell_, workspaceSide_};
  core::SimulationTuning tuning_{state_, workspace_.Workspace().Canvas(), services_,
                                 shell_, workspace_.Controls(),           tuningSide_};
  core::SimulationTuningBinding tuningBinding_{&form1_, tuning_, guard_, workspace_};
  workflow::LineIndexing indexing_{
      state_, &workspace_.Workspace().Canvas(), services_, shell_, workspace_.Controls(), unboundIndexing_};
  workflow::LineIndexingBinding indexingBinding_{&form1_, indexing_, tuning_, workspace_, guard_};
  workflow::PatternCentreFit pcClFit_{
      state_, services_, shell_, workspace_.Controls(), pcClSide_, workflow::LinkedNoxbrill()};
  workflow::PatternCentreBinding pcClBinding_{&form1_, form1_.Pattern(), pcClFit_, guard_};
  workflow::AbInitioIndexing abInitio_{state_, services_, shell_, unboundAbInitio_};
  workflow::AbInitioIndexingBinding abInitioBinding_{form1_.Options(), abInitio_, *form1_.Options(), guard_};
  workflow::StrainDeterminationBinding strain_{&form1_, state_, services_, shell_, &stiffnessSide_, &strainSide_};
  profiles::ProfileMatchingBinding profiles_{&form1_, workspace_.picCanvas(), state_,      services_,
                                             shell_,  workspace_.Controls(),  profileSide_};
};

}  // namespace mirvo
