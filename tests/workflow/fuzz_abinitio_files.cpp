// libFuzzer target: the main program's readers of the ab-initio indexing results on arbitrary
// bytes, read as each of the files: Tessal's "LePage.inp" (the candidates' captions and the chosen
// cell line) and "RLV_idx.res" (the direct bases), LePage's "LePage.lis" (the cells and the
// transformation), and the solutions made of what they give. Only ReadDirectBasis may refuse, with
// an IndexingFileError; any other exception, a crash, a hang, undefined behaviour or a result
// outside what the readers promise is a fault.
#include "workflow/abinitio_files.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace mirvo;

bool Finite(const core::Mat3& M) {
  for (const auto& row : M)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

bool IsTrimmed(const std::string& s) {
  return s.empty() || (s.front() != ' ' && s.back() != ' ' && s.front() != '\t' && s.back() != '\t');
}

// A solution that is given is finite throughout; a refusal says why.
void CheckSolution(const workflow::SolutionOrError& s) {
  if (s.Solution) {
    if (!Finite(s.Solution->Lattice)) std::abort();
    for (double angle : s.Solution->EulerAngles)
      if (!std::isfinite(angle)) std::abort();
  } else if (s.Error.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // "LePage.inp".
  const TextItemReader job = TextItemReader::FromText(text, "LePage.inp");
  const std::vector<std::string> captions = workflow::CandidateCaptions(job);
  if (captions.size() > 10) std::abort();
  std::vector<core::LatticeParameters> cells;
  for (int n = 0; n <= static_cast<int>(captions.size()) + 1; ++n) {
    const std::optional<std::string> line = workflow::ChosenCellLine(job, n);
    if (n < 1 && line) std::abort();
    if (line) {
      if (!IsTrimmed(*line)) std::abort();
      cells.push_back(workflow::CellOfCellLine(*line));
    }
  }

  // "LePage.lis".
  const TextItemReader listing = TextItemReader::FromText(text, "LePage.lis");
  if (const auto items = workflow::ReadCellItems(listing))
    cells.push_back(workflow::CellOfConventionalItem((*items)[1]));
  const std::optional<workflow::LePageListing> lepage = workflow::ReadLePageListing(listing);

  // "RLV_idx.res", and the solutions of its bases with the cells read.
  const TextItemReader results = TextItemReader::FromText(text, "RLV_idx.res");
  for (int n = 0; n <= 2; ++n) {
    std::optional<core::Mat3> D;
    try {
      D = workflow::ReadDirectBasis(results, n);
    } catch (const workflow::IndexingFileError& e) {
      if (std::string(e.what()).find("RLV_idx.res") == std::string::npos) std::abort();
      continue;
    }
    if (n < 1 && D) std::abort();
    if (!D) continue;
    if (!Finite(*D)) std::abort();
    for (const core::LatticeParameters& cell : cells) CheckSolution(workflow::SolutionFromBasis(*D, cell));
    if (lepage) CheckSolution(workflow::SolutionFromConventional(*D, lepage->T, lepage->Conventional));
  }
  return 0;
}
