// The working data of one indexing run (settings, reflections, tables, test volumes, solutions),
// with the console, log and clock it talks to.
//
// One IndexingRun object is built for every run, so that many runs can share one process
// (the self-test harness, unit tests). Reflection numbers and positions in the lists are
// stored 0-based in C++ containers and shown 1-based in every record written. Reciprocal
// vectors are in the unit of the input (1/Angstrom), volumes of direct cells in Angstrom^3.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "indexer/grid_memory.h"
#include "indexer/lattice_arithmetic.h"
#include "indexer/sublattice_tables.h"

#include "common/processors.h"

namespace tessal {

class NufftWorkspace;

inline constexpr int kMaxReflections = 999;
inline constexpr int kMaxTestVolumes = 350;
inline constexpr int kMaxGridCount = 8388607;
inline constexpr int kStoreCapacity = 128;
inline constexpr int kVonMisesSize = 512;
inline constexpr double kTinyTolerance = 2.2250738585072014e-306;
inline constexpr double kFloatEpsilon = 1.1920928955078125e-07;  // smallest positive step of a 32-bit real
inline constexpr double kFloatMax = 3.4028234663852886e+38;

// Thrown where the program stops: after an input error (status 1, the message already written
// to the console) or after a periodogram file was written on request (status 0).
struct StopRun {
  int status;
};

// Settings named after their input keys (without the leading "_").
struct Settings {
  double Wavelength = 1.5405600070953369;
  int NumberOfReflections = 0;
  double AngleOfKappaAxis = 50.0;
  int TypeOfPeriodogram = 0;
  int MaxAllowedMillerIndex = 100;
  double MinVolumeOfPrimitiveCell = kFloatEpsilon;
  double MaxVolumeOfPrimitiveCell = kFloatMax;
  double FractionOfSupportingReflections = 0.5;
  int vonMisesTypeFunctionInRanking = -9;
  int ExtentOfTheSearch = 2;
  double TheMainCriterion = 0.12;
  double WeightsForSortingBases[2] = {0.3, 0.7};
  int MaxNumberOfSavedBases = 16;
  int SortSolutionsByQualityVsVolume = 0;
  int SaveLePage = 0;
  int CreateLogFile = 0;
};

struct SolutionStore {
  std::array<Mat3, kStoreCapacity> SavedBasis{};  // direct bases, rows a1, a2, a3
  std::array<int, kStoreCapacity> TightCount{};
  std::array<int, kStoreCapacity> LooseCount{};
  std::array<double, kStoreCapacity> Quality{};
  int SolutionCount = 0;
  int WorstSolution = 0;  // 0-based index of the last worst-entry search
};

// Where console text goes. Ordinary records end their line; progress records overwrite the
// current line (the first-character carriage control "+" of the progress channel).
class Console {
 public:
  explicit Console(std::ostream& out) : out_(out) {}
  void Line(const std::string& record);
  void Progress(const std::string& record);  // record without the carriage-control character
  void EndProgress();                        // blanks the progress line
  void Prompt(const std::string& text);      // no line end
  std::ostream& Stream() { return out_; }
  // Between Hold() and Release() ordinary records are kept back (a summary of results that are
  // not yet saved); Release() ends the hold and returns them.
  void Hold() { holding_ = true; }
  std::vector<std::string> Release();

 private:
  std::ostream& out_;
  bool progressOpen_ = false;
  std::size_t progressWidth_ = 0;
  bool holding_ = false;
  std::vector<std::string> held_;
};

// Process times: CPU seconds of the process and wall-clock seconds since local midnight.
struct Clock {
  std::function<double()> CpuSeconds;
  std::function<double()> SecondsOfDay;
  // Local date and time for the parameter block: year, month, day, hour, minute, seconds.
  std::function<void(int&, int&, int&, int&, int&, double&)> LocalTime;
};
Clock SystemClock();

// The periodogram and the basis search use at most kMaxWorkerThreads of the usable processors;
// their results do not depend on the number.
using mirvo::UsableProcessors;
inline constexpr int kMaxWorkerThreads = 16;

struct IndexingRun {
  explicit IndexingRun(std::ostream& console, Clock clock = SystemClock());

  Console console;
  Clock clock;
  // Start of the run on a steady clock, for the elapsed time of the progress records.
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  double ElapsedSeconds() const;

  Settings s;
  bool VolumeLimitsGiven = false;
  bool UserTestVolumesGiven = false;

  std::vector<Vec3> ReflectionList;      // g_1 ... g_N (size kMaxReflections)
  std::vector<double> ReflectionLength;  // |g_i|
  int ReflectionsRead = 0;               // vectors supplied after the last count key
  std::vector<int> ActiveReflections;    // 0-based reflection numbers, increasing
  int ActiveCount = 0;

  std::vector<double> TestVolumes;  // reciprocal test volumes
  GridValues VolumeGrid;            // v_0 ... v_G
  int GridCount = 0;
  // The memory and FFT plans of the periodogram's NUFFT sums while it is computed.
  std::shared_ptr<NufftWorkspace> nufft;
  std::array<double, kVonMisesSize> VonMisesTable{};

  SublatticeTables sublattices;
  double CurrentTestVolume = 0.0;
  SolutionStore store;

  // The log; open only when _CreateLogFile is 1.
  std::unique_ptr<mirvo::fio::RecordFile> log;
  bool LogOpen() const { return static_cast<bool>(log); }
  void Log(const std::string& record);

  int N() const { return s.NumberOfReflections; }
};

}  // namespace tessal
