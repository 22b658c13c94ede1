// Messages of the pattern workspace's data side, and its one exception type.
//
// The data side never shows anything: operations return the messages the user is to see, in
// order, and the window code shows them through the platform services. A message with Beep set
// is preceded by sound 4 (the numbered sound when sounds are on, otherwise the plain beep).
// Line breaks inside message texts are CR LF.
#pragma once

#include "model/warnings.h"

#include <stdexcept>
#include <string>

namespace mirvo {

class WholeFileError;

struct WorkspaceMessage {
  std::string Text;
  std::string Title;  // empty: the program's default title
  bool Beep = false;
  bool operator==(const WorkspaceMessage&) const = default;
};

// Failure of a workspace operation; what() is a complete sentence for the user.
class WorkspaceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The answer to the question asked before a step that would lose work.
enum class DiscardAnswer {
  NothingAtRisk,  // nothing would be lost; nothing was asked
  Discard,        // Yes: the step goes on
  Keep,           // No: the step must change nothing
};

inline constexpr const char* kProjectVersionTitle = "Warning of MirvoCalc 1.2!";

// "Error reading file '<path>'" CR LF <reason>, titled "MirvoCalc warning!", with sound 4.
WorkspaceMessage ReadFailureMessage(const std::string& Path, const std::string& Reason);

// The reason of a read failure for the user: "The file is a named pipe (FIFO), not a regular
// file." and the like for a file the reader refused, "The file cannot be opened." for one that
// could not be read.
std::string ReadFailureReason(const WholeFileError& Error);

}  // namespace mirvo
