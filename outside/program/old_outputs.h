// What every stand-in program does first: it removes the files it writes, before it reads
// anything. A run that fails then leaves none of them, so that no caller reads an earlier run's
// output as this run's.
#pragma once

#include <initializer_list>

namespace mirvo::outside {

// Removes each named file of the current folder; a file that is not there is no error. Throws
// std::runtime_error, naming the file and the system's reason, when one cannot be removed.
void RemoveOldOutputs(std::initializer_list<const char*> Names);

}  // namespace mirvo::outside
