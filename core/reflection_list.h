// The reflection list "List.HKL": building it through the reflection-list library, and the one
// reader that every user of the list (the simulation, line listing, line identification, point
// marking) walks it with.
//
// Layout, as read item by item with ReadTextItem: line 1 one text item; line 2 the entry count
// N and one text item; line 3 one text item; then N lines of three integers h k l and one text
// item holding the rest of the line. Each entry stands for the Friedel pair (h k l), (−h −k −l).
// The file lives in the program folder under the name kListHkl.
//
// Unit-cell arrays are 0-based and nested in the order of their indices:
// AtomXYZ[element][atom][coordinate], Occupancy[element][atom] (the program state's layout);
// BuildReflectionList marshals them once into the library's first-index-fastest layout.
#pragma once

#include "core/crystal_math.h"
#include "core/quintar2.h"
#include "common/text_item_reader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace mirvo::core {

// A list that is missing, cannot be opened, is refused unread (not a regular file, or longer than
// kListHklMaxBytes), is damaged, or ends before its N entries.
// what() is a sentence for the user.
class ReflectionListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Walks an opened list: the three header items are read on opening, then one entry per Next().
class ReflectionListReader {
 public:
  // Reads the header from an opened file (its name appears in the messages).
  explicit ReflectionListReader(TextItemReader file);
  // Opens and reads the header of the list at Path.
  static ReflectionListReader Open(const std::filesystem::path& Path);

  // N, the number of entries the header announces.
  int Count() const { return count_; }
  int EntriesRead() const { return read_; }
  // The next entry; false once all N were read. Throws ReflectionListError when the file ends
  // early, an index is not a whole number (a word or a fraction) or an entry line does not
  // carry text after its three indices. The header's count must be a whole number too.
  bool Next(Hkl& hkl);

 private:
  [[noreturn]] void Damaged(const std::string& why) const;

  TextItemReader file_;
  int count_ = 0;
  int read_ = 0;
};

// Makes ProgramFolder the current folder and opens its "List.HKL" (the readers' rule).
ReflectionListReader OpenReflectionList(const std::filesystem::path& ProgramFolder);

inline constexpr int kMaxElements = 16;
inline constexpr int kMaxAtomsPerElement = 128;

// What the reflection list is built from. Slots beyond the counts are passed on as they are.
struct ReflectionListRequest {
  Mat3 LatticeBasis{};  // row i = lattice vector a, b, c (Å)
  std::int32_t ElementCount = 1;
  std::array<std::int32_t, kMaxElements> ElementNumbers{};  // 1-based records of f0_WaasKirf.dat
  std::array<std::int32_t, kMaxElements> AtomCount{};
  std::array<std::array<std::array<float, 3>, kMaxAtomsPerElement>, kMaxElements> AtomXYZ{};
  std::array<std::array<float, kMaxAtomsPerElement>, kMaxElements> Occupancy{};
  std::int32_t MaxMillerIndex = 4;
  float MinIntensityRatio = 0.2f;
  double Wavelength = 1.54061;  // Å
};

// The reflection-list library's entry, all arguments by reference (see outside/quintar2).
// Returns 0 when "List.HKL" was written.
using ReflectionListWriter = int (*)(const float* basis, const std::int32_t* elementCount,
                                     const std::int32_t* atomCount, const std::int32_t* elementNumbers,
                                     const float* atomXYZ, const float* occupancy, const std::int32_t* maxMillerIndex,
                                     const std::int32_t* option, const float* minIntensityRatio,
                                     const float* wavelength);

// The message the main window shows when the list would be longer than it can be, the case its
// advice mends; other causes are named in its place.
inline constexpr const char* kReflectionListBuildFailedMessage =
    "Error: cannot create HKL list; Decrease 'Maximal Miller index' or increase 'Minimal intensity ratio'.";
// The beginning of every message of a failed build.
inline constexpr const char* kReflectionListBuildFailedStart = "Error: cannot create HKL list;";

// Why a build failed.
enum class ReflectionListFailure {
  None,
  TooLong,  // more reflections than the list can weigh or hold (the library's kQuintar2ListTooLong)
  Other,    // the folder, the previous list, the crystal, the table or the library: Detail says which
};

// The list's capacities (the reflection-list library's): the entries it holds, and the
// reflections within reach of the wavelength (Friedel-unique (h k l) up to the largest Miller
// index with |g| < 2/λ) it weighs.
inline constexpr int kReflectionListMaxEntries = kQuintar2MaxEntries;
inline constexpr int kReflectionListMaxWithinReach = kQuintar2MaxWithinReach;

// The size of the list a request would give, measured without writing it.
struct ReflectionListSize {
  bool Measured = false;  // false: the crystal or the table is unusable (Detail says why)
  int WithinReach = 0;    // kReflectionListMaxWithinReach + 1 when there are more
  int Entries = 0;        // weighed only when the reflections within reach fit
  int LargestIndex = 0;   // the largest Miller index up to the request's whose reflections fit
  std::string Detail;
  bool FitsCapacity() const {
    return WithinReach <= kReflectionListMaxWithinReach && Entries <= kReflectionListMaxEntries;
  }
};

// Measures the list of Request with the library's scattering table in ProgramFolder (made the
// current folder); nothing is written.
ReflectionListSize MeasureReflectionList(const ReflectionListRequest& Request,
                                         const std::filesystem::path& ProgramFolder);

// Makes ProgramFolder current, removes the previous "List.HKL" (so that a failed build never
// leaves another crystal's list in use) and has Writer (the reflection-list library by default)
// write the list for Request. Returns false on any failure, with the cause in *Detail (a phrase
// that can follow "cannot create HKL list;") and its kind in *Failure.
[[nodiscard]] bool BuildReflectionList(const ReflectionListRequest& Request, const std::filesystem::path& ProgramFolder,
                                       std::string* Detail = nullptr, ReflectionListWriter Writer = nullptr,
                                       ReflectionListFailure* Failure = nullptr);

}  // namespace mirvo::core
