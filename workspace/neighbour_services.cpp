#include "workspace/neighbour_services.h"

#include "app/program_state.h"

namespace mirvo {

void NeighbourServices::SetProfilesLoaded(ProgramState& State, bool Enabled) { State.ProfilesLoaded = Enabled; }

}  // namespace mirvo
