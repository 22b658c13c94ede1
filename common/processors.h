// The number of processors this process may run on, for the worker threads of the solver library
// and the indexing program.
#pragma once

namespace mirvo {

// Processors in this thread's affinity mask (so taskset and cgroup limits are respected), or the
// hardware count when the mask cannot be read; at least 1.
int UsableProcessors();

}  // namespace mirvo
