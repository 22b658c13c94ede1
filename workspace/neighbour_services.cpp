/*
 * Supplies the default that records the profiles-loaded flag in ProgramState.
 */
#include "workspace/neighbour_services.h"

#include "model/program_state.h"

namespace mirvo {

void NeighbourServices::SetProfilesLoaded(ProgramState& State, bool Enabled) { State.ProfilesLoaded = Enabled; }

}  // namespace mirvo
