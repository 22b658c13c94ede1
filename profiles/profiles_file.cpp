#include "profiles/profiles_file.h"

#include "common/atomic_file.h"
#include "common/number_text.h"
#include "common/text_item_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

namespace mirvo::profiles {
namespace {

constexpr char kEol[] = "\r\n";
constexpr std::size_t kZoneWidth = 14;

// A number as the main program prints it: a blank or a minus sign, the digits, one blank.
std::string IntegerText(long long n) { return (n < 0 ? "-" + std::to_string(-n) : " " + std::to_string(n)) + " "; }

// Text padded with blanks to the start of the next print zone.
std::string Zoned(std::string text) {
  text.append((text.size() / kZoneWidth + 1) * kZoneWidth - text.size(), ' ');
  return text;
}

void Record(std::string& out, const std::string& text) {
  out += text;
  out += kEol;
}

std::string CoordinatesRecord(float x, float y) {
  try {
    return Zoned(SngToSciText(x)) + SngToSciText(y);
  } catch (const NumberTextError&) {
    throw ProfilesFileError("A marked point has no finite position; the profiles cannot be saved.");
  }
}

std::string HeaderRecord(const char* text, int n) { return Zoned(text) + IntegerText(n); }

// A text record copied as read, written so that it reads back as the same item. Only a text
// that stood in double quotes can hold a comma or begin with a blank, and it holds no quote:
// it is written in quotes again. Any other text is written as it is.
std::string CopiedText(const std::string& text) {
  const bool quoted = text.find(',') != std::string::npos || (!text.empty() && (text[0] == ' ' || text[0] == '\t'));
  return quoted ? '"' + text + '"' : text;
}

// A profile value copied into the working file: the integers a saved file holds as the main
// program prints them; any other value with as many digits as it needs to read back the same.
std::string ValueText(float v) {
  if (v == std::nearbyint(v) && std::fabs(v) < 1e9f) return IntegerText(static_cast<long long>(v));
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  const std::string digits(buffer, r.ptr);
  return (v < 0 ? digits : " " + digits) + " ";
}

// Reads the layout with the item rule, turning every failure into a ProfilesFileError that says
// where the file stopped making sense.
class LayoutReader {
 public:
  LayoutReader(TextItemReader reader, std::string name) : reader_(std::move(reader)), name_(std::move(name)) {}

  std::string Text() {
    return Guard([&] { return reader_.ReadText(); });
  }
  double Number(const char* what) {
    const int line = reader_.Line();
    const auto item = Guard([&] { return reader_.ReadVariant(); });
    if (const double* v = std::get_if<double>(&item)) {
      if (std::isfinite(*v)) return *v;
    }
    Fail(std::string(what) + " is not a number", line);
  }
  int Count(const char* what, int low, int high) {
    const int line = reader_.Line();
    const double v = Number(what);
    const double n = std::nearbyint(v);
    if (!(v == n && n >= low && n <= high))
      Fail(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high),
           line);
    return static_cast<int>(n);
  }
  int Line() const { return reader_.Line(); }
  // Every record the writers write ends with a line end: a last value read without one may have
  // been cut short ("183" cut to "18" reads as a number all the same).
  void CheckNotCut() const {
    if (reader_.AtEnd() && reader_.EndsInsideLine())
      Fail("the file ends inside a record: it may be truncated", reader_.Line());
  }
  [[noreturn]] void Fail(const std::string& what, int line) const {
    throw ProfilesFileError("The profile file '" + name_ + "' cannot be used: " + what + " (line " +
                            std::to_string(line) + ").");
  }

 private:
  template <class F>
  std::invoke_result_t<F> Guard(F&& read) {
    const int line = reader_.Line();
    try {
      return read();
    } catch (const TextReadError& e) {
      if (e.IsEndOfFile()) Fail("the file ends early", line);
      Fail("a number is out of range", line);
    }
  }

  TextItemReader reader_;
  std::string name_;
};

// The value rounds to a finite single. Its texts in the copies are those of the single, which
// may lie beyond the largest single and still round to it (SngToSciText's 8 digits of it read
// 3.4028235E+38): everything below the largest single plus half its last step does.
bool SingleRange(double v) {
  const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
  return std::fabs(v) < limit;
}

ProfilesFileContent Parse(LayoutReader& in) {
  ProfilesFileContent content;
  content.Title = in.Text();
  const int conics = in.Count("the number of conics", 0, kMaxProfileConics);
  content.Blank = in.Text();
  content.Conics.resize(conics);
  for (ProfileConic& conic : content.Conics) {
    conic.Blank = in.Text();
    conic.Header = in.Text();
    conic.CountHeader = in.Text();
    const int discs = in.Count("the number of discs of a conic", 1, kMaxProfileDiscs);
    conic.Discs.resize(discs);
    for (ProfileDisc& disc : conic.Discs) {
      disc.Header = in.Text();
      const int line = in.Line();
      disc.X = in.Number("a coordinate");
      disc.Y = in.Number("a coordinate");
      if (!(SingleRange(disc.X) && SingleRange(disc.Y))) in.Fail("a coordinate is out of range", line);
      for (float& v : disc.Values) {
        const int at = in.Line();
        const double value = in.Number("a profile value");
        if (!SingleRange(value)) in.Fail("a profile value is out of range", at);
        v = static_cast<float>(value);
      }
    }
  }
  in.CheckNotCut();
  return content;
}

}  // namespace

std::string ProfilesFileText(std::span<const std::vector<SavedProfilePoint>> Lines) {
  if (Lines.size() > static_cast<std::size_t>(kMaxProfileConics))
    throw ProfilesFileError("At most 32 marked lines can be saved with profiles.");
  std::string out;
  Record(out, "Number of conics :");
  Record(out, IntegerText(static_cast<long long>(Lines.size())));
  Record(out, " ");
  for (std::size_t n = 0; n < Lines.size(); ++n) {
    if (Lines[n].size() > static_cast<std::size_t>(kMaxProfileDiscs))
      throw ProfilesFileError("At most 64 points of a line can be saved with profiles.");
    Record(out, " ");
    Record(out, HeaderRecord("Conic no ", static_cast<int>(n) + 1));
    Record(out, "Number of discs :");
    Record(out, IntegerText(static_cast<long long>(Lines[n].size())));
    for (std::size_t k = 0; k < Lines[n].size(); ++k) {
      const SavedProfilePoint& p = Lines[n][k];
      Record(out, HeaderRecord("Disc no ", static_cast<int>(k) + 1));
      Record(out, CoordinatesRecord(p.X, p.Y));
      for (float v : p.Values) Record(out, IntegerText(ProfileValueToInt(v)));
    }
  }
  return out;
}

ProfilesFileContent ParseProfilesText(std::string Text, const std::string& Name) {
  LayoutReader in(TextItemReader::FromText(std::move(Text), Name), Name);
  return Parse(in);
}

ProfilesFileContent ReadProfilesFile(const std::filesystem::path& Path) {
  std::optional<TextItemReader> reader;
  try {
    reader.emplace(TextItemReader::OpenFile(Path, kMaxProfilesFileBytes));
  } catch (const TextReadError& e) {
    if (!e.Refusal().empty())
      throw ProfilesFileError("The profile file '" + Path.string() + "' cannot be read: it " + e.Refusal() + ".");
    throw ProfilesFileError("The profile file '" + Path.string() + "' cannot be read.");
  }
  LayoutReader in(std::move(*reader), Path.string());
  return Parse(in);
}

std::string WorkingCopyText(const ProfilesFileContent& Content) {
  std::string out;
  Record(out, CopiedText(Content.Title));
  Record(out, IntegerText(static_cast<long long>(Content.Conics.size())));
  Record(out, CopiedText(Content.Blank));
  for (const ProfileConic& conic : Content.Conics) {
    Record(out, CopiedText(conic.Blank));
    Record(out, CopiedText(conic.Header));
    Record(out, CopiedText(conic.CountHeader));
    Record(out, IntegerText(static_cast<long long>(conic.Discs.size())));
    for (const ProfileDisc& disc : conic.Discs) {
      Record(out, CopiedText(disc.Header));
      Record(out, CoordinatesRecord(static_cast<float>(disc.X), static_cast<float>(disc.Y)));
      for (float v : disc.Values) Record(out, ValueText(v));
    }
  }
  return out;
}

std::vector<std::vector<PointF>> ProfileLinesOf(const ProfilesFileContent& Content) {
  std::vector<std::vector<PointF>> lines;
  lines.reserve(Content.Conics.size());
  for (const ProfileConic& conic : Content.Conics) {
    std::vector<PointF>& line = lines.emplace_back();
    for (const ProfileDisc& disc : conic.Discs)
      line.push_back({static_cast<float>(disc.X), static_cast<float>(disc.Y)});
  }
  return lines;
}

std::optional<Profile> ReadReferenceProfile(const std::filesystem::path& WorkFile, int Conic, int Disc) {
  try {
    TextItemReader in = TextItemReader::OpenFile(WorkFile, kMaxProfilesFileBytes);
    in.SkipItems(1);
    const auto count = in.ReadVariant();
    const double* conics = std::get_if<double>(&count);
    if (!conics || Conic < 1 || Disc < 1 || Conic > *conics) return std::nullopt;
    in.SkipItems(1);
    for (int n = 1; n < Conic; ++n) {
      in.SkipItems(3);
      const auto m = in.ReadVariant();
      const double* discs = std::get_if<double>(&m);
      if (!discs || !(*discs >= 0 && *discs <= kMaxProfileDiscs)) return std::nullopt;
      in.SkipItems(static_cast<int>(std::nearbyint(*discs)) * kDiscRecords);
    }
    in.SkipItems(3);
    const auto m = in.ReadVariant();
    const double* discs = std::get_if<double>(&m);
    if (!discs || Disc > *discs) return std::nullopt;
    in.SkipItems((Disc - 1) * kDiscRecords + 2);
    Profile reference{};
    for (float& v : reference) {
      const auto item = in.ReadVariant();
      const double* value = std::get_if<double>(&item);
      if (!value) return std::nullopt;
      v = static_cast<float>(*value);
    }
    return reference;
  } catch (const TextReadError&) {
    return std::nullopt;
  }
}

ProfilesFileContent WithoutBlock(ProfilesFileContent Content, bool WholeLine, int Line, int Point) {
  const int conics = static_cast<int>(Content.Conics.size());
  if (Line < 1 || Line > conics) throw ProfilesFileError("The profile working file has no conic for the deleted line.");
  if (WholeLine) {
    // The last conic takes the freed place, as the last marked line does.
    if (Line < conics) Content.Conics[Line - 1] = std::move(Content.Conics.back());
    Content.Conics.pop_back();
  } else {
    auto& discs = Content.Conics[Line - 1].Discs;
    if (Point < 1 || Point > static_cast<int>(discs.size()))
      throw ProfilesFileError("The profile working file has no disc for the deleted point.");
    discs.erase(discs.begin() + (Point - 1));
  }
  return Content;
}

std::string RewrittenText(const ProfilesFileContent& Content) {
  std::string out;
  Record(out, CopiedText(Content.Title));
  Record(out, IntegerText(static_cast<long long>(Content.Conics.size())));
  Record(out, CopiedText(Content.Blank));
  for (std::size_t n = 0; n < Content.Conics.size(); ++n) {
    const ProfileConic& conic = Content.Conics[n];
    Record(out, CopiedText(conic.Blank));
    Record(out, HeaderRecord("Conic no ", static_cast<int>(n) + 1));
    Record(out, CopiedText(conic.CountHeader));
    Record(out, IntegerText(static_cast<long long>(conic.Discs.size())));
    for (std::size_t k = 0; k < conic.Discs.size(); ++k) {
      const ProfileDisc& disc = conic.Discs[k];
      Record(out, HeaderRecord("Disk no ", static_cast<int>(k) + 1));
      Record(out, CoordinatesRecord(static_cast<float>(disc.X), static_cast<float>(disc.Y)));
      for (float v : disc.Values) Record(out, ValueText(v));
    }
  }
  return out;
}

void RewriteProfilesFile(const std::filesystem::path& WorkFile, const std::filesystem::path& ScratchFile,
                         bool WholeLine, int Line, int Point) {
  const ProfilesFileContent rewritten = WithoutBlock(ReadProfilesFile(WorkFile), WholeLine, Line, Point);
  const std::string text = RewrittenText(rewritten);
  try {
    WriteFileAtomically(ScratchFile, text);
    std::filesystem::rename(ScratchFile, WorkFile);
  } catch (const std::system_error& e) {
    std::error_code ignored;
    std::filesystem::remove(ScratchFile, ignored);
    throw ProfilesFileError("The profile working file could not be rewritten: " + e.code().message() + ".");
  }
}

std::string ProfilesFileName(const std::string& Folder, const std::string& PatternName) {
  std::string stem = PatternName;
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  std::string name = Folder.empty() ? stem + "_Profiles.txt" : Folder + "/" + stem + "_Profiles.txt";
  const std::size_t first = name.find_first_not_of(' ');
  const std::size_t last = name.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

}  // namespace mirvo::profiles
