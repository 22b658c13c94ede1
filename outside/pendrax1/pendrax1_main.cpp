// Pendrax1 (our stand-in): the symmetry operations of the current Laue group. Reads
// "symmetry.dat" (the number of phases, which must be 1, then the code line: crystal-system code
// and class code) and "BASIS.FVK" from the current folder, and writes "symmetry.prp" there with
// the proper rotations of the Laue group in the Cartesian frame of the lattice basis (see
// outside/pendrax1/laue_rotations.h and outside/chain/chain_files.h). Takes no arguments and never
// waits for input. Exit status 0 on success, also when the basis lacks part of the group's
// symmetry (then a warning on the standard error and only the rotations that fit); otherwise a
// message and status 1, and no "symmetry.prp" is left (one of an earlier run is removed first).
#include "common/exchange_files.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "outside/chain/chain_files.h"
#include "outside/pendrax1/laue_rotations.h"
#include "outside/program/old_outputs.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

int main() {
  namespace out = mirvo::outside;
  try {
    out::RemoveOldOutputs({mirvo::kSymmetryPrp});
    int phases = 0, system = 0, klass = 0;
    try {
      mirvo::fio::FreeFormatReader reader =
          mirvo::fio::FreeFormatReader::FromFile(mirvo::kSymmetryDat, mirvo::kSymmetryDatMaxBytes);
      reader.Read(phases);
      reader.Read(system, klass);
    } catch (const mirvo::fio::FortranIoError& e) {
      throw std::runtime_error("\"symmetry.dat\" cannot be read (" + std::string(e.what()) + ").");
    }
    if (phases != 1)
      throw std::runtime_error("\"symmetry.dat\" describes " + std::to_string(phases) + " phases; one is expected.");
    const std::optional<out::LaueGroupInfo> group = out::LaueGroupOfCodes(system, klass);
    if (!group)
      throw std::runtime_error("The code line " + std::to_string(system) + " " + std::to_string(klass) +
                               " of \"symmetry.dat\" names no Laue group.");
    const out::BasisFile basis = out::ReadBasisFile(mirvo::kBasisFvk);
    const out::LaueRotations rotations = out::ProperRotations(*group, basis.Basis, basis.Precision);
    if (!rotations.Complete)
      std::cerr << "Pendrax1: warning: the lattice basis does not have the symmetry of the Laue group " << group->Name
                << "; only " << rotations.Operations.size() << " of its " << group->ProperRotations
                << " rotations fit and are written.\n";
    out::WriteSymmetryFile(mirvo::kSymmetryPrp, std::string("Proper rotations of the Laue group ") + group->Name,
                           "Cartesian frame of the lattice basis in BASIS.FVK; setting " + rotations.Setting,
                           group->SystemCode, group->ClassCode, rotations.Operations);
    std::cout << "Pendrax1: " << rotations.Operations.size() << " rotations of " << group->Name << " written.\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "Pendrax1: " << e.what() << "\n";
    return 1;
  }
}
