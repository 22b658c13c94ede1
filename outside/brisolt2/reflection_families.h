// Families of reflecting planes for our stand-in of the outside program Brisolt_2: the reflection
// list of the current crystal reduced to one representative (h k l) per symmetry family.
//
// A family is the set of reflections S·(h k l) for the proper rotations S of the Laue group,
// together with their Friedel mates (−h −k −l): no proper rotation is −I, and the Laue group holds
// the inversion. A rotation S (Cartesian frame of the basis A, rows a, b, c) acts on indices as
// (h k l) → A·S·A⁻¹·(h k l), since g = A⁻¹·(h k l). Because the list was built for the crystal
// with its extinctions and intensity cut, only families with a listed member appear, and their
// representative is the first listed member (the list is sorted strongest first). Families are
// ordered by |g| ascending (the list's order among equal lengths) and cut after the requested
// number.
//
// "reflects.fvk" (CR LF, no comma): line 1 a title, line 2 a description, line 3 the family count
// N, line 4 a column header, then N lines of three integers h k l and nothing else. The main
// program reads it item by item: two items, N, one item, N triples.
#pragma once

#include "common/linalg.h"
#include "core/crystal_math.h"

#include <filesystem>
#include <vector>

namespace mirvo::outside {

inline constexpr int kMaxReflectionFamilies = 40;

struct ReflectionFamily {
  core::Hkl Representative{};
  double GLength = 0;  // |g| of the representative, 1/Å without 2π
  int Members = 0;     // distinct reflections of the family, Friedel mates included
};

// The families of the listed reflections (see the header). Basis has the lattice vectors as rows;
// Operations are the proper rotations of "symmetry.prp". An operation that does not map the
// lattice onto itself (indices not integral within 0.01) is ignored. Throws std::invalid_argument
// for a coplanar basis.
std::vector<ReflectionFamily> ReduceToFamilies(const std::vector<core::Hkl>& Listed, const la::Mat3& Basis,
                                               const std::vector<la::Mat3>& Operations,
                                               int MaxFamilies = kMaxReflectionFamilies);

// Every entry of "List.HKL" at Path, in the list's order. Throws core::ReflectionListError.
std::vector<core::Hkl> ReadListedReflections(const std::filesystem::path& Path);

// Writes "reflects.fvk" at Path (replaced as a whole; see chain_files.h).
void WriteReflectsFile(const std::filesystem::path& Path, const std::vector<ReflectionFamily>& Families);

}  // namespace mirvo::outside
