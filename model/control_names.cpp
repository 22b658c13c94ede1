/*
 * Finds an array member by adding the index to the enumerator, then confirms it by object name.
 */
#include "model/control_names.h"

#include <stdexcept>
#include <string>

namespace mirvo {

Control ArrayMember(Control First, int Index) {
  const std::string_view first = ControlName(First);
  if (first.size() < 2 || first.substr(first.size() - 2) != "_0")
    throw std::out_of_range(std::string(first) + " is not member 0 of a control array");
  const std::string wanted = std::string(first.substr(0, first.size() - 1)) + std::to_string(Index);
  const long slot = static_cast<long>(First) + Index;
  // The range tests must come first, as ControlName indexes its table unchecked; the name test
  // stops overruns: cmdTuneEpsilon_0 with 6 lands on lblCurrentParam, not cmdTuneEpsilon_6.
  if (Index < 0 || slot >= static_cast<long>(kControlCount) || ControlName(static_cast<Control>(slot)) != wanted)
    throw std::out_of_range("there is no control " + wanted);
  return static_cast<Control>(slot);
}

}  // namespace mirvo
