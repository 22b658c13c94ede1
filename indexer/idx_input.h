// The indexing program's keyed input file (".idx"): defaults, the record loop, the 19 keys with
// their bounds and console echo lines, the input-error messages, the ranking weight table and
// the conversion of diffractometer angles into reciprocal-lattice vectors.
//
// Angles are given in degrees and converted to radians; vectors come out in the reciprocal unit
// of the wavelength. Errors print their message on the console and throw StopRun{1}.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "indexer/indexing_run.h"

namespace tessal {

// The longest input file read. The input's values take at most 19 keys, 3 x 999 reflection
// records and 351 values of test volumes, a few thousand records of a few dozen bytes (the
// converter's of 16 vectors, under 1 KB); a file written by hand may carry comments besides:
// 16 MiB hold 16,000 records of 1 KiB.
inline constexpr std::uint64_t kMaxIdxFileBytes = 16 << 20;

// The input whose results the result files can write (result_files.h). Each limit is set by the
// field that writes what the input decides; input beyond one is refused with its limit named.
//
// Cell volumes: "Volume of the cell" (and the console's "Cell volume") is F12.2, nine digits
// before the point, and the parameter block writes the smallest volume searched in F12.1, which
// shows one below 0.05 as 0.0. Any cell of the range searched may be listed, so the volume
// limits, the user's test volumes and the automatic range (1/gmin^3 to 10^4/gmin^3) must lie
// within these (cubic angstrom).
inline constexpr double kSmallestWritableVolume = 0.05;
inline constexpr double kLargestWritableVolume = 999999999.99;
// Reflection lengths (1/angstrom): a cell edge along which a reflection g has a non-zero index is
// at least (1 - 0.3)/|g| long (the index lies within _TheMainCriterion, at most 0.3, of a non-zero
// integer). The edges are written with three decimals ("Primitive cell", F9.3): from 1000 1/A on
// they could print as 0.000. The basis vectors are written F14.8, whose negative components end
// at -9999.99999999 A: below 1e-4 1/A no cell the file can write gives a reflection a non-zero
// index (its edges would be 7000 A and longer).
inline constexpr double kLongestWritableReflection = 1000.0;
inline constexpr double kShortestWritableReflection = 1e-4;

// The volumes searched when the input gives neither limits nor test volumes: 1/gmin^3 to
// 10^4/gmin^3 cubic angstrom for the shortest reflection gmin, cut to the writable volumes above
// (a cell outside them could not be written, and none of below 0.05 cubic angstrom exists). The
// range is empty, and the input refused, when less than a factor 1.5 of it is left, as for given
// limits.
struct VolumeRange {
  double Min = 0.0;
  double Max = 0.0;
};
VolumeRange AutomaticVolumeRange(double gmin);

void SET_DEFAULTS(IndexingRun& run);
// Checks the name, removes the results, log and periodogram files of its stem and "LePage.inp"
// (so that no earlier run's outputs outlive an error of this one), reads the whole file and
// validates what it supplied. A file that is no regular file or longer than kMaxIdxFileBytes is
// refused unread, its name and the reason on the console ("Error: Cannot open f.idx: it is a
// named pipe (FIFO), not a regular file.").
void READ_IDX_FILE(IndexingRun& run, const std::string& name);
// The same on a text already in memory (name is used in messages only); used by the reader
// above and by the fuzz target.
void READ_IDX_TEXT(IndexingRun& run, const std::string& text, const std::string& name);
[[noreturn]] void REPORT_INPUT_ERROR(IndexingRun& run, int code);
const char* INPUT_ERROR_TEXT(int code);

void VON_MISES_TABLE(int k, std::array<double, kVonMisesSize>& table);

Vec3 THETA_PHI_CHI_TO_VECTOR(double lambda, double& theta, double& phi, double& chi);
Vec3 THETA_PHI_KAPPA_TO_VECTOR(double lambda, double& alpha, double& theta, double& phi, double& kappa);
// Conversions between kappa and Euler-type goniometer angles (radians). EULER_TO_KAPPA returns
// false when chi is beyond twice the kappa-axis angle (no kappa setting exists); the outputs are
// then left unchanged.
void KAPPA_TO_EULER(double omega, double phi, double kappa, double alpha, double& omegaE, double& phiE, double& chiE);
bool EULER_TO_KAPPA(double omega, double phi, double chi, double alpha, double& omegaK, double& phiK, double& kappa);

}  // namespace tessal
