// libFuzzer target: the keyed input-file reader of the indexing program on arbitrary text.
// Every input must end in a normal return or a StopRun, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "indexer/idx_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ostringstream console;
  tessal::IndexingRun run(console);
  try {
    tessal::SET_DEFAULTS(run);
    tessal::READ_IDX_TEXT(run, text, "fuzz.idx");
  } catch (const tessal::StopRun&) {
  }
  return 0;
}
