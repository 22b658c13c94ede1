// What the pattern workspace calls on the subsystems around it: the simulation display and
// tuning, the profile tools, the indexing workflow and the reflection list. Each call has a
// default that does nothing (or the least the callers rely on, where stated), so the workspace
// runs on its own in tests; the composition root (app/composition_root.h) implements it over
// the real controllers.
#pragma once

#include "workspace/cone_fit.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mirvo {

struct ProgramState;

class NeighbourServices {
 public:
  virtual ~NeighbourServices() = default;

  // Simulation display and tuning.
  virtual void SetTuningControls(bool /*Enabled*/) {}
  virtual void DisablePatternSimulation() {}
  // Builds "List.HKL" for the crystal and wavelength of the program state; false with a message
  // already shown when it failed. Default: nothing is built, true.
  virtual bool BuildReflectionList() { return true; }

  // Profile matching. The default of SetProfilesLoaded only records the flag.
  virtual void SetProfilesLoaded(ProgramState& State, bool Enabled);
  virtual void OpenProfilePopup(float /*X*/, float /*Y*/) {}
  virtual void picProfGetAdjustingNew(bool /*MoveVsScroll*/, float /*X*/, float /*Y*/) {}
  virtual void MovePointAlongNormal() {}
  virtual void RewriteProfilesFile(bool /*WholeLine*/) {}
  // Whether the intensity-profile popup picProfile is shown. Default: never.
  virtual bool ProfilePopupVisible() const { return false; }

  // Indexing workflow: Miller indices of the reflection of a line's cone vector (scale =
  // wavelength, fitting frame), none when the reflection list holds neither it nor its negative.
  // May throw when the list cannot be read. Default: no line is identified.
  virtual std::optional<std::array<std::int32_t, 3>> IdentifyLineReflection(const ConeVector& /*Cone*/) {
    return std::nullopt;
  }
};

}  // namespace mirvo
