/*
 * Reduces a reflection list to one representative per symmetry family and writes the result as a
 * fixed-layout text file. ReduceToFamilies first turns the Cartesian rotations into integer
 * matrices on (h k l), then walks the list once. Each reflection not yet covered founds a family,
 * and its whole orbit is marked so that later members are passed over. Sorting by |g| and cutting
 * come last, so the list order decides the representative and the length decides which families
 * survive.
 */
#include "outside/brisolt2/reflection_families.h"

#include "common/fortran_format.h"
#include "common/rounding.h"
#include "core/reflection_list.h"
#include "outside/chain/chain_files.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace mirvo::outside {

namespace {

using la::Mat3;

// An operation on Miller indices, integral.
using IndexMatrix = std::array<std::array<int, 3>, 3>;

// Treats h as a column vector: component i of the result is row i of T times h.
core::Hkl Apply(const IndexMatrix& T, const core::Hkl& h) {
  core::Hkl r{};
  for (int i = 0; i < 3; ++i) r[i] = T[i][0] * h[0] + T[i][1] * h[1] + T[i][2] * h[2];
  return r;
}

core::Hkl Negated(const core::Hkl& h) { return {-h[0], -h[1], -h[2]}; }

}  // namespace

std::vector<ReflectionFamily> ReduceToFamilies(const std::vector<core::Hkl>& Listed, const Mat3& Basis,
                                               const std::vector<Mat3>& Operations, int MaxFamilies) {
  // Written as a negated comparison so that a NaN determinant is refused along with a zero one;
  // the inverse on the next line needs a non-zero determinant.
  if (!(std::fabs(core::Det3(Basis)) > 0)) throw std::invalid_argument("the lattice vectors are coplanar");
  const Mat3 reciprocal = core::MatInverse3(Basis);  // columns a*, b*, c*
  std::vector<IndexMatrix> onIndices;
  for (const Mat3& S : Operations) {
    const Mat3 T = la::MatMul(la::MatMul(Basis, S), reciprocal);
    IndexMatrix t{};
    bool integral = true;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // An element beyond the int range (a very skewed cell) is no index operation either.
        const std::optional<int> r = RoundHalfEvenTo<int>(T[i][j]);
        // The test of r comes before *r, so an element without an int value is never dereferenced.
        // An element of 0.995 rounds to 1 and passes, while 0.98 is 0.02 away and rejects the
        // whole operation.
        integral = integral && r && std::fabs(T[i][j] - *r) < 0.01;
        if (r) t[i][j] = *r;
      }
    if (integral) onIndices.push_back(t);
  }
  // With no usable operation the identity stands in, so each family is still h with its Friedel
  // mate. Without it the member sets would be empty and repeated entries would each found a
  // family.
  if (onIndices.empty()) onIndices.push_back({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});

  std::vector<ReflectionFamily> families;
  std::set<core::Hkl> covered;
  for (const core::Hkl& h : Listed) {
    // With the 24 rotations of a cubic crystal, a first (1 1 1) covers all eight sign variants, so
    // a later (-1 1 1) founds no family. (0 0 0) has no direction and is dropped.
    if (h == core::Hkl{0, 0, 0} || covered.count(h)) continue;
    std::set<core::Hkl> members;
    for (const IndexMatrix& T : onIndices) {
      const core::Hkl m = Apply(T, h);
      members.insert(m);
      members.insert(Negated(m));
    }
    // The set has already merged images that coincide, so its size is the true family size: 6 for
    // a cubic (1 0 0), although 48 insertions were made.
    covered.insert(members.begin(), members.end());
    ReflectionFamily family;
    family.Representative = h;
    core::Vec3 g;
    core::MillerToReciprocal(reciprocal, h, g);
    family.GLength = la::Norm(g);
    family.Members = static_cast<int>(members.size());
    families.push_back(family);
  }
  // The stable sort keeps families of equal |g| in the order in which they were listed, which also
  // settles which of them survive the cut below.
  std::stable_sort(families.begin(), families.end(),
                   [](const ReflectionFamily& a, const ReflectionFamily& b) { return a.GLength < b.GLength; });
  // A negative MaxFamilies means no limit, and 0 yields an empty result. Because the list is
  // sorted by now, the cut drops the largest |g|.
  if (MaxFamilies >= 0 && families.size() > static_cast<std::size_t>(MaxFamilies)) families.resize(MaxFamilies);
  return families;
}

std::vector<core::Hkl> ReadListedReflections(const std::filesystem::path& Path) {
  core::ReflectionListReader reader = core::ReflectionListReader::Open(Path);
  std::vector<core::Hkl> listed;
  core::Hkl h;
  while (reader.Next(h)) listed.push_back(h);
  return listed;
}

void WriteReflectsFile(const std::filesystem::path& Path, const std::vector<ReflectionFamily>& Families) {
  // The count on the third line must equal the number of triples that follow, since it tells a
  // reader how many to take.
  std::vector<std::string> records{
      "Families of reflecting planes",
      "One representative per family from List.HKL reduced with symmetry.prp; sorted by |g|",
      fio::Record().I(static_cast<long long>(Families.size()), 5).str(),
      "    h    k    l",
  };
  for (const ReflectionFamily& f : Families)
    records.push_back(
        fio::Record().I(f.Representative[0], 5).I(f.Representative[1], 5).I(f.Representative[2], 5).str());
  WriteRecordsAtomically(Path, records);
}

}  // namespace mirvo::outside
