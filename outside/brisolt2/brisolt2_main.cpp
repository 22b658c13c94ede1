// Brisolt_2 (our stand-in): the families of reflecting planes. Reads "List.HKL" (the reflection
// list of the current crystal), "symmetry.prp" (written by Pendrax1) and "BASIS.FVK" from the
// current folder and writes "reflects.fvk" there: one representative per family, sorted by |g|, at
// most 40 (see outside/brisolt2/reflection_families.h). Takes no arguments and never waits for
// input. Exit status 0 on success; otherwise a message and status 1, and no "reflects.fvk" is
// left (one of an earlier run is removed first).
#include "common/exchange_files.h"
#include "core/reflection_list.h"
#include "outside/brisolt2/reflection_families.h"
#include "outside/chain/chain_files.h"
#include "outside/program/old_outputs.h"

#include <exception>
#include <iostream>
#include <stdexcept>

int main() {
  namespace out = mirvo::outside;
  try {
    out::RemoveOldOutputs({mirvo::kReflectsFvk});
    const std::vector<mirvo::core::Hkl> listed = out::ReadListedReflections(mirvo::kListHkl);
    const std::vector<mirvo::la::Mat3> operations = out::ReadSymmetryFile(mirvo::kSymmetryPrp);
    const out::BasisFile basis = out::ReadBasisFile(mirvo::kBasisFvk);
    const std::vector<out::ReflectionFamily> families = out::ReduceToFamilies(listed, basis.Basis, operations);
    if (families.empty()) throw std::runtime_error("\"List.HKL\" lists no reflection.");
    out::WriteReflectsFile(mirvo::kReflectsFvk, families);
    std::cout << "Brisolt_2: " << families.size() << " families of reflecting planes written.\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "Brisolt_2: " << e.what() << "\n";
    return 1;
  }
}
