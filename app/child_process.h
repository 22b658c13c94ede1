// Child processes on Qt Core: the runner behind PlatformServices::RunProcess.
//
// The program is started by the absolute path given, with the argument list as it is (no shell
// sees it), its standard input closed and its output passed through to ours. The wait is either
// one blocking wait or 100 ms slices with window events processed in between; either way the time
// limit of the request ends a child that runs too long (it is killed and the run reported).
#pragma once

#include "model/platform_services.h"

namespace mirvo {

ProcessResult RunChildProcess(const ProcessRequest& request);

}  // namespace mirvo
