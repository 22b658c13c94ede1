// libFuzzer target: the scattering-factor table reader on arbitrary bytes. A table it reads has
// every record with finite coefficients, and holds at least the items of the layout (the reader
// is never laxer than an item count); a table it refuses gives no records and one reason.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "common/scattering_table.h"
#include "common/text_item_reader.h"

namespace {

// One file for every input, in a folder of this process.
const std::filesystem::path& TablePath() {
  static const std::filesystem::path path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "fuzz_scattering_table.XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    return std::filesystem::path(folder) / "f0_WaasKirf.dat";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace mirvo;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  {
    std::ofstream out(TablePath(), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) std::abort();
  }
  const ScatteringTable table = ReadScatteringTable(TablePath());
  if (!table.Read()) {
    if (!table.Records.empty()) std::abort();
    if (table.Description != (bytes.empty() ? std::string() : "The table " + table.Problem + ".")) std::abort();
    return 0;
  }
  if (table.Records.size() != static_cast<std::size_t>(kScatteringTableEntries) || table.ErrorNumber != 0) std::abort();
  for (const ScatteringRecord& r : table.Records) {
    if (!std::isfinite(r.C)) std::abort();
    for (int i = 0; i < 5; ++i)
      if (!std::isfinite(r.A[i]) || !std::isfinite(r.B[i])) std::abort();
  }
  try {
    TextItemReader::FromText(bytes).SkipItems(kScatteringTableHeaderItems +
                                              kScatteringRecordItems * kScatteringTableEntries);
  } catch (const TextReadError&) {
    std::abort();
  }
  return 0;
}
