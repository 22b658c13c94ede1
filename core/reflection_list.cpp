/*
 * Builds, measures and reads back the reflection list of the program folder. Building and
 * measuring both pack a request into LibraryArguments; the first has a writer function produce the
 * file, the second only asks for its sizes. OpenReflectionList gives a reader that has already
 * consumed the header, and Next then delivers one entry per call up to the stated count. These
 * three entry points make the program folder the current folder of the whole process and leave it
 * so. Building and measuring report failure in their results, reading by exceptions.
 */
#include "core/reflection_list.h"

#include "common/exchange_files.h"

#include <system_error>
#include <utility>
#include <vector>

namespace mirvo::core {

namespace fs = std::filesystem;

namespace {

// Begins with a space because it is appended directly after the full stop of a message.
constexpr const char* kRebuildAdvice = " Close the Settings dialog to build the list again.";

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A folder as a message names it: without a trailing "/".
std::string FolderText(const fs::path& Folder) {
  // The length test keeps the root folder "/" from becoming an empty name.
  std::string text = Folder.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

ReflectionListReader::ReflectionListReader(TextItemReader file) : file_(std::move(file)) {
  try {
    file_.ReadText();
    const std::int32_t n = file_.ReadInt32();
    // The item rule reads a word as 0 and rounds a fraction: either would be another count.
    if (!file_.LastItemWasWhole()) Damaged("its entry count '" + file_.LastItemText() + "' is not a whole number");
    // These two reads skip the rest of the count line and the column headings, which leaves the
    // file at the first index of the first entry. A count of 0 is accepted: Next then returns
    // false at once.
    file_.ReadText();
    file_.ReadText();
    if (n < 0) Damaged("its entry count is negative");
    count_ = n;
  } catch (const TextReadError& e) {
    if (e.IsEndOfFile()) Damaged("its header is incomplete");
    Damaged(e.what());
  }
}

ReflectionListReader ReflectionListReader::Open(const fs::path& Path) {
  try {
    return ReflectionListReader(TextItemReader::OpenFile(Path, kListHklMaxBytes));
  } catch (const TextReadError& e) {
    // Only a failure to open is reworded here. Header errors already left the constructor as
    // ReflectionListError, and other read errors pass on unchanged.
    if (e.Why() != TextReadError::Reason::CannotOpen) throw;
    if (!e.Refusal().empty())
      throw ReflectionListError("The reflection list " + Quoted(Path.filename().string()) + " cannot be read: it " +
                                e.Refusal() + "." + kRebuildAdvice);
    throw ReflectionListError("The reflection list " + Quoted(Path.filename().string()) +
                              " is missing or cannot be read." + kRebuildAdvice);
  }
}

// Returns false once the stated count is reached, whatever text follows in the file. The caller's
// hkl is assigned only after the whole entry has been read, so a damaged entry leaves it
// untouched.
bool ReflectionListReader::Next(Hkl& hkl) {
  if (read_ >= count_) return false;
  try {
    const int line = file_.Line();
    Hkl entry;
    for (auto& index : entry) {
      index = file_.ReadInt32();
      // (An empty item is a line end: the check below names it.)
      if (!file_.LastItemText().empty() && !file_.LastItemWasWhole())
        Damaged("entry " + std::to_string(read_ + 1) + " holds '" + file_.LastItemText() +
                "' where a Miller index belongs");
    }
    // The indices must be followed by text on their own line; a number that ended the line
    // would make the text item swallow the next entry and shift every later one.
    if (file_.Line() != line) Damaged("entry " + std::to_string(read_ + 1) + " has no text after its indices");
    // The rest of the line is read only to bring the file to the next entry; its values are not
    // used.
    file_.ReadText();
    hkl = entry;
  } catch (const TextReadError& e) {
    if (e.IsEndOfFile())
      Damaged("it ends after " + std::to_string(read_) + " of its " + std::to_string(count_) + " entries");
    Damaged(e.what());
  }
  // Counts completed entries, so messages name the current one as read_ + 1. If the file ends
  // within the third of 3 entries, the message says it ends after 2 of its 3.
  ++read_;
  return true;
}

// Throws on every path. The callers rely on this: they have no return after it and would otherwise
// go on with a bad value.
void ReflectionListReader::Damaged(const std::string& why) const {
  throw ReflectionListError("The reflection list " + Quoted(fs::path(file_.Name()).filename().string()) +
                            " is damaged: " + why + "." + kRebuildAdvice);
}

ReflectionListReader OpenReflectionList(const fs::path& ProgramFolder) {
  std::error_code error;
  fs::current_path(ProgramFolder, error);
  if (error)
    throw ReflectionListError("The program folder " + Quoted(ProgramFolder.string()) +
                              " cannot be made the current folder: " + error.message() + ".");
  return ReflectionListReader::Open(kListHkl);
}

namespace {

// A request in the library's layout: every array with its first index varying fastest.
struct LibraryArguments {
  // The first index varies fastest: LatticeBasis[1][2], the z component of b, goes to basis[1 + 3
  // * 2], slot 7. All element and atom slots are copied, including those beyond the counts, which
  // the library ignores. Atom counts and element numbers are not copied; the calls take them
  // straight from the request.
  explicit LibraryArguments(const ReflectionListRequest& Request)
      : xyz(kMaxElements * kMaxAtomsPerElement * 3),
        occupancy(kMaxElements * kMaxAtomsPerElement),
        elementCount(Request.ElementCount),
        maxMiller(Request.MaxMillerIndex),
        minRatio(Request.MinIntensityRatio),
        wavelength(static_cast<float>(Request.Wavelength)) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) basis[i + 3 * j] = static_cast<float>(Request.LatticeBasis[i][j]);
    for (int e = 0; e < kMaxElements; ++e)
      for (int a = 0; a < kMaxAtomsPerElement; ++a) {
        for (int k = 0; k < 3; ++k)
          xyz[e + kMaxElements * a + kMaxElements * kMaxAtomsPerElement * k] = Request.AtomXYZ[e][a][k];
        occupancy[e + kMaxElements * a] = Request.Occupancy[e][a];
      }
  }
  float basis[9];
  std::vector<float> xyz;
  std::vector<float> occupancy;
  std::int32_t elementCount;
  std::int32_t maxMiller;
  // The library accepts no other value.
  std::int32_t option = 1;
  float minRatio;
  float wavelength;
};

}  // namespace

ReflectionListSize MeasureReflectionList(const ReflectionListRequest& Request, const fs::path& ProgramFolder) {
  ReflectionListSize size;
  std::error_code error;
  fs::current_path(ProgramFolder, error);
  if (error) {
    size.Detail = "the program folder cannot be made current: " + error.message();
    return size;
  }
  const LibraryArguments a(Request);
  std::int32_t reach = 0, entries = 0, largest = 0;
  if (Quintar2_MeasureList(a.basis, &a.elementCount, Request.AtomCount.data(), Request.ElementNumbers.data(),
                           a.xyz.data(), a.occupancy.data(), &a.maxMiller, &a.option, &a.minRatio, &a.wavelength,
                           &reach, &entries, &largest) != 0) {
    size.Detail = Quintar2_LastError();
    return size;
  }
  // Reached only when the library returned 0; on the earlier returns Detail holds the reason and
  // the sizes are not filled in.
  size.Measured = true;
  size.WithinReach = reach;
  size.Entries = entries;
  size.LargestIndex = largest;
  return size;
}

bool BuildReflectionList(const ReflectionListRequest& Request, const fs::path& ProgramFolder, std::string* Detail,
                         ReflectionListWriter Writer, ReflectionListFailure* Failure) {
  // Cleared first, so a caller's value from an earlier build does not survive a success. Detail is
  // written only on failure.
  if (Failure) *Failure = ReflectionListFailure::None;
  auto fail = [&](const std::string& why, ReflectionListFailure kind = ReflectionListFailure::Other) {
    if (Detail) *Detail = why;
    if (Failure) *Failure = kind;
    return false;
  };
  // An empty Writer selects the library's own function; another one must take the same arguments
  // and return 0 for success.
  if (!Writer) Writer = &Create_Quintar_2;

  std::error_code error;
  fs::current_path(ProgramFolder, error);
  if (error)
    return fail("the program folder " + FolderText(ProgramFolder) + " cannot be made current: " + error.message());
  // The old list goes before the writer runs, so a failed build cannot leave a list of an earlier
  // crystal to be read as the new one. A list that does not exist is no error here, so a first
  // build passes.
  fs::remove(kListHkl, error);
  if (error)
    return fail(std::string("the previous ") + kListHkl + " of the program folder " + FolderText(ProgramFolder) +
                " cannot be removed: " + error.message());

  const LibraryArguments a(Request);
  const int status = Writer(a.basis, &a.elementCount, Request.AtomCount.data(), Request.ElementNumbers.data(),
                            a.xyz.data(), a.occupancy.data(), &a.maxMiller, &a.option, &a.minRatio, &a.wavelength);
  if (status != 0) {
    // The library's error text belongs to its own last call, so it is asked only when that
    // function ran. For another writer, or an empty text, the status number is reported.
    const char* why = Writer == &Create_Quintar_2 ? Quintar2_LastError() : nullptr;
    return fail(why && *why ? why : "the reflection-list library reported status " + std::to_string(status),
                status == kQuintar2ListTooLong ? ReflectionListFailure::TooLong : ReflectionListFailure::Other);
  }
  // A status of 0 is not enough: the file must also exist, which catches a writer that reports
  // success without writing the list.
  if (!fs::is_regular_file(kListHkl, error))
    return fail(std::string("the reflection-list library did not write ") + kListHkl);
  return true;
}

}  // namespace mirvo::core
