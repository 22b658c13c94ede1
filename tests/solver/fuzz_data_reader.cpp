// libFuzzer target: the solver's data-file reader on arbitrary bytes, through both pattern paths
// (indexed lines, and measured intersections with their pair geometry). Refusals are expected;
// crashes, hangs, out-of-bounds access and undefined behaviour are not.
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "solver/data_reader.h"
#include "solver/line_intersections.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvo;
  static auto* work = new solver::SolverWork();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int path = 0; path < 2; ++path) {
    try {
      fio::FreeFormatReader in = fio::FreeFormatReader::FromText(text, "MirvoCalc.dat");
      solver::READ_DATA_HEADER(in, *work);
      if (path == 0)
        solver::READ_PATTERN_LINES(in, *work);
      else
        solver::READ_PATTERN_INTERSECTIONS(in, *work, nullptr);
    } catch (const solver::SolverFailure&) {
    } catch (const fio::FortranIoError&) {
    }
  }
  return 0;
}
