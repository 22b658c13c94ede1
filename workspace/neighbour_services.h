// What the pattern workspace calls on the subsystems around it: the simulation display and
// tuning, the profile tools, the indexing workflow and the reflection list. Each call has a
// default that does nothing (or the least the callers rely on, where stated), so the workspace
// runs before those subsystems are attached; the main window installs their real operations.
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

#include <functional>

namespace mirvo {

// Neighbour services whose calls go to hooks that the main window fills in as the other
// subsystems' controllers are attached; an empty hook keeps the default.
class HookedNeighbourServices : public NeighbourServices {
 public:
  std::function<void(bool)> setTuningControls;
  std::function<void()> disablePatternSimulation;
  std::function<bool()> buildReflectionList;
  std::function<void(bool)> setProfilesLoaded;
  std::function<void(float, float)> openProfilePopup;
  std::function<void(bool, float, float)> adjustProfile;
  std::function<void()> movePointAlongNormal;
  std::function<void(bool)> rewriteProfilesFile;
  std::function<bool()> profilePopupVisible;
  std::function<std::optional<std::array<std::int32_t, 3>>(const ConeVector&)> identifyLineReflection;

  void SetTuningControls(bool Enabled) override {
    if (setTuningControls) setTuningControls(Enabled);
  }
  void DisablePatternSimulation() override {
    if (disablePatternSimulation) disablePatternSimulation();
  }
  bool BuildReflectionList() override { return buildReflectionList ? buildReflectionList() : true; }
  void SetProfilesLoaded(ProgramState& State, bool Enabled) override {
    NeighbourServices::SetProfilesLoaded(State, Enabled);
    if (setProfilesLoaded) setProfilesLoaded(Enabled);
  }
  void OpenProfilePopup(float X, float Y) override {
    if (openProfilePopup) openProfilePopup(X, Y);
  }
  void picProfGetAdjustingNew(bool MoveVsScroll, float X, float Y) override {
    if (adjustProfile) adjustProfile(MoveVsScroll, X, Y);
  }
  void MovePointAlongNormal() override {
    if (movePointAlongNormal) movePointAlongNormal();
  }
  void RewriteProfilesFile(bool WholeLine) override {
    if (rewriteProfilesFile) rewriteProfilesFile(WholeLine);
  }
  bool ProfilePopupVisible() const override { return profilePopupVisible ? profilePopupVisible() : false; }
  std::optional<std::array<std::int32_t, 3>> IdentifyLineReflection(const ConeVector& Cone) override {
    return identifyLineReflection ? identifyLineReflection(Cone) : std::nullopt;
  }
};

}  // namespace mirvo
