// The controls of the main window (Form1) and the pattern window (FormPattern) that the Qt-free
// controllers address through the control panel (model/control_panel.h): one enumerator per
// control, spelt as the control's object name. A misspelt enumerator does not compile; a widget
// whose object name is misspelt is not found at run time, and such a miss is never passed over in
// silence: the control panel and the bindings' lookups (core/gui/control_lookup.h) report it, and
// the tests of the composed program fail on any report and check that every name here is borne
// by exactly one widget or menu action. Members of a control array carry their index
// ("optStrainDetType_0") and follow each other in the enumeration; the two windows are addressed
// by their own names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mirvo {

// X(name) for every control, grouped by window; array members in index order.
#define MIRVO_CONTROLS(X)                                       \
  /* the windows themselves: a window's caption is its title */ \
  X(Form1)                                                      \
  X(FormPattern)                                                \
  /* main window: menu items */                                 \
  X(mnuSaveProject)                                             \
  X(mnuRelativeStrain)                                          \
  /* main window: simulation and the tuning frame */            \
  X(cmdPatternSimulation)                                       \
  X(frmTune)                                                    \
  X(cmdTuneCL)                                                  \
  X(cmdTuneLeftRight_0)                                         \
  X(cmdTuneLeftRight_1)                                         \
  X(cmdTuneUpDown_0)                                            \
  X(cmdTuneUpDown_1)                                            \
  X(cmdTuneStepSize)                                            \
  X(cmdTuneZRotation)                                           \
  X(cmdMarkSimLines)                                            \
  X(cmdTuneEpsilon_0)                                           \
  X(cmdTuneEpsilon_1)                                           \
  X(cmdTuneEpsilon_2)                                           \
  X(cmdTuneEpsilon_3)                                           \
  X(cmdTuneEpsilon_4)                                           \
  X(cmdTuneEpsilon_5)                                           \
  X(lblCurrentParam)                                            \
  /* main window: the workflow */                               \
  X(cmdCorrect_PC_CL0)                                          \
  X(cmdCorrect_PC_CL)                                           \
  X(cmdIndexLines)                                              \
  X(chkOrientConsistency)                                       \
  X(cmdSaveCurrentPattern)                                      \
  X(cmdStrainDetermination)                                     \
  X(optStrainDetType_0)                                         \
  X(optStrainDetType_1)                                         \
  X(optStrainDetType_2)                                         \
  X(cmdDetectLines)                                             \
  /* main window: the profile tools */                          \
  X(frmGetProfiles)                                             \
  X(cmdGetProfilesLoad)                                         \
  X(cmdProfileStepSize)                                         \
  X(cmdProfileUpDown_0)                                         \
  X(cmdProfileUpDown_1)                                         \
  X(cmdProfileLeftRight_0)                                      \
  X(cmdProfileLeftRight_1)                                      \
  X(cmdProfileZRotation)                                        \
  X(cmdProfileFit)                                              \
  X(chkProfileShowCC)                                           \
  X(optProfileFit_0)                                            \
  X(optProfileFit_1)                                            \
  /* pattern window */                                          \
  X(picCanvas)                                                  \
  X(picProfile)                                                 \
  X(lblCoordinates)                                             \
  X(cmdInversion)                                               \
  X(cmdColor)                                                   \
  X(cmdClear)                                                   \
  X(cmdShowHide)                                                \
  X(cmdPatternLeftRight_0)                                      \
  X(cmdPatternLeftRight_1)                                      \
  X(cmdPatternLeftRight_2)                                      \
  X(cmdPatternLeftRight_3)

enum class Control {
#define MIRVO_CONTROL_ENUMERATOR(name) name,
  MIRVO_CONTROLS(MIRVO_CONTROL_ENUMERATOR)
#undef MIRVO_CONTROL_ENUMERATOR
};

inline constexpr std::array kControlNames = {
#define MIRVO_CONTROL_NAME(name) std::string_view(#name),
    MIRVO_CONTROLS(MIRVO_CONTROL_NAME)
#undef MIRVO_CONTROL_NAME
};

inline constexpr std::size_t kControlCount = kControlNames.size();

// Every control, in the order of the enumeration.
inline constexpr std::array<Control, kControlCount> AllControls() {
  std::array<Control, kControlCount> all{};
  for (std::size_t i = 0; i < kControlCount; ++i) all[i] = static_cast<Control>(i);
  return all;
}

// The control's object name.
constexpr std::string_view ControlName(Control c) { return kControlNames[static_cast<std::size_t>(c)]; }

// Member Index of the control array whose member 0 is First ("cmdTuneEpsilon_0" and 3 give
// "cmdTuneEpsilon_3"). Throws std::out_of_range when the array has no such member.
Control ArrayMember(Control First, int Index);

}  // namespace mirvo
