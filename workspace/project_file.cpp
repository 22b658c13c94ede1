#include "workspace/project_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "common/number_syntax.h"
#include "common/number_text.h"
#include "common/real_text.h"
#include "common/scattering_table.h"
#include "common/text_item_reader.h"
#include "common/whole_file.h"
#include "model/program_state.h"
#include "model/settings_ranges.h"

namespace mirvo {
namespace {

constexpr const char* kCrLf = "\r\n";

[[noreturn]] void Refuse(const std::string& What) { throw WorkspaceError("The project cannot be saved: " + What); }

// D(x): DblToSciText; S(x): SngToSciText; I(n): plain decimal; P(n): print number.
std::string D(double x, const char* what) {
  try {
    return DblToSciText(x);
  } catch (const NumberTextError&) {
    Refuse(std::string(what) + " is not a finite number.");
  }
}

std::string S(float x, const char* what) {
  try {
    return SngToSciText(x);
  } catch (const NumberTextError&) {
    Refuse(std::string(what) + " is not a finite number.");
  }
}

std::string I(std::int64_t n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, result.ptr);
}

std::string P(std::int64_t n) { return (n < 0 ? "-" : " ") + I(n < 0 ? -n : n) + " "; }

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

void Line(std::string& file, const std::string& text) {
  file += text;
  file += kCrLf;
}

// One entry of the layout: its label line, the value line (14 blanks, then the value text) and
// the empty line after it.
void Entry(std::string& file, const char* label, const std::string& value) {
  Line(file, label);
  Line(file, Blanks(14) + value);
  Line(file, "");
}

// Several D texts of one value line, 3 blanks between them.
std::string Spaced(std::initializer_list<std::string> values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : Blanks(3)) + value;
  return text;
}

// Appends Value in the next print zone: zones start at columns 1, 15, 29, ...; the value starts
// at the first zone column after the last character already on the line.
void Zoned(std::string& line, const std::string& value) {
  const size_t zone = (line.size() + 13) / 14 * 14;  // characters before that zone column
  line.resize(zone, ' ');
  line += value;
}

void CheckName(const std::string& name, const char* what, bool folder) {
  const auto refuse = [&](const char* why) {
    Refuse(std::string("the ") + what + " '" + name + "' " + why +
           ", which a project file cannot hold. Rename it and save again.");
  };
  if (name.find(',') != std::string::npos) refuse("contains a comma");
  if (name.find_first_of("\r\n") != std::string::npos) refuse("contains a line break");
  // An apostrophe in the folder is harmless: the program's own reader skips the folder as one
  // text item, and the solver takes the folder record as raw text, not as a quoted value.
  if (!folder) {
    if (!name.empty() && name.front() == '"') refuse("begins with a double quote");
    if (!name.empty() && (name.front() == ' ' || name.front() == '\t')) refuse("begins with a blank");
  }
}

// Whether the D text of a finite point coordinate reads back: the largest doubles round up to a
// text beyond the range of a double, which no reader can take. Such a coordinate is beyond the
// capacities of the file. A point off its picture is no such case: it stands where a smaller
// pixel size or a shifted fit put it, and the file takes it as any other.
bool ReadsBack(double coordinate) {
  if (std::fabs(coordinate) < 1e308) return true;  // its text cannot round up beyond the largest double
  try {
    TextItemReader::FromText(DblToSciText(coordinate) + kCrLf).ReadDouble();
    return true;
  } catch (const TextReadError&) {
    return false;
  }
}

// The first coordinate of a point that is finite but does not read back, if any.
std::optional<double> BeyondTheFile(const std::array<double, 2>& point) {
  for (double coordinate : point)
    if (std::isfinite(coordinate) && !ReadsBack(coordinate)) return coordinate;
  return std::nullopt;
}

void WriteLines(const Project& data, const CurrentPattern& record, std::string& file) {
  const std::vector<SavedLine>& lines = data.SavedLineData.Lines(record.CpPatternNumber);
  for (size_t i = 0; i < lines.size(); ++i) {
    const SavedLine& line = lines[i];
    Line(file, "  " + I(line.Hkl[0]) + "  " + I(line.Hkl[1]) + "  " + I(line.Hkl[2]));
    Line(file, Blanks(7) + I(static_cast<std::int64_t>(line.Points.size())));
    for (size_t j = 0; j < line.Points.size(); ++j) {
      const auto& point = line.Points[j];
      if (const std::optional<double> beyond = BeyondTheFile(point))
        Refuse("point " + I(static_cast<std::int64_t>(j + 1)) + " of line " + I(static_cast<std::int64_t>(i + 1)) +
               " of the pattern '" + record.CpFileName +
               "' is beyond the capacities of a project file: its coordinate " + DblToSciText(*beyond) +
               " would not read back. Move the point and save the pattern's data again.");
      Line(file, Blanks(10) + D(point[0], "a point coordinate") + "  " + D(point[1], "a point coordinate"));
    }
  }
}

// Whether one pixel turns the ray by more than the resolution of a double: with a camera length
// beyond 1 / epsilon pixel sizes the pattern's points are one direction, and it fits nothing.
bool CameraLengthResolved(double cameraLength, double pixelSize) {
  return !(cameraLength / pixelSize > 1 / std::numeric_limits<double>::epsilon());
}

void CheckHeaderWritable(const Project& data) {
  if (data.PatternList.empty()) Refuse("the pattern list has no folder entry.");
  CheckName(data.PatternList[0], "folder name", true);
  if (data.ElementCount < 0 || data.ElementCount > kMaxElements)
    Refuse("the unit cell has " + I(data.ElementCount) + " elements; at most 16 fit.");
  for (int e = 0; e < data.ElementCount; ++e)
    if (data.AtomCount[e] < 0 || data.AtomCount[e] > kMaxAtomsPerElement)
      Refuse("element " + I(e + 1) + " has " + I(data.AtomCount[e]) + " atoms; at most 128 fit.");
}

void CheckWritable(const Project& data) {
  CheckHeaderWritable(data);
  if (data.SavedPatterns.size() > static_cast<size_t>(kMaxSavedPatterns))
    Refuse("it holds " + I(static_cast<std::int64_t>(data.SavedPatterns.size())) + " saved patterns; at most 10 fit.");
  std::array<bool, kMaxSavedPatterns + 1> seen{};
  for (const CurrentPattern& record : data.SavedPatterns) {
    CheckName(record.CpFileName, "pattern name", false);
    const int p = record.CpPatternNumber;
    if (p < 1 || p > kMaxSavedPatterns || seen[p])
      Refuse("the pattern '" + record.CpFileName + "' has the pattern number " + I(p) +
             ", which is outside 1 to 10 or used twice.");
    seen[p] = true;
    const std::vector<SavedLine>& lines = data.SavedLineData.Lines(p);
    if (record.CpNumberOfLines != static_cast<std::int64_t>(lines.size()))
      Refuse("the pattern '" + record.CpFileName + "' counts " + I(record.CpNumberOfLines) + " lines but has " +
             I(static_cast<std::int64_t>(lines.size())) + " saved lines.");
    if (lines.size() > static_cast<size_t>(kMaxSavedLines))
      Refuse("the pattern '" + record.CpFileName + "' has more than 32 lines.");
    for (const SavedLine& line : lines)
      if (line.Points.size() > static_cast<size_t>(kMaxSavedPoints))
        Refuse("a line of the pattern '" + record.CpFileName + "' has more than 64 points.");
  }
}

// What the reader refuses of a pattern that the program can hold all the same: a camera length
// that Settings takes but no pixel resolves. The user sees it before the project is saved.
void CheckPatternsReadable(const Project& data) {
  if (!(data.PixelSize > 0)) return;  // refused on reading for its own reason
  for (const CurrentPattern& record : data.SavedPatterns) {
    if (!CameraLengthResolved(record.CpCameraLength, data.PixelSize))
      Refuse("the camera length of the pattern '" + record.CpFileName +
             "' is too long for the pixel size: neighbouring pixels would give the same ray.");
  }
}

std::string FileText(const Project& Data) {
  CheckWritable(Data);
  std::string file;
  WriteProjectHeader(Data, file);
  Entry(file, "Number of analyzed patterns : ", I(static_cast<std::int64_t>(Data.SavedPatterns.size())));
  for (const CurrentPattern& record : Data.SavedPatterns) {
    CpMySave(record, file);
    WriteLines(Data, record, file);
  }
  return file;
}

void WriteText(const std::string& Path, const std::string& text) {
  try {
    WriteFileAtomically(Path, text);
  } catch (const std::system_error& e) {
    throw WorkspaceError("Error writing file '" + Path + "'\r\n" + WriteFailureDescription(e));
  }
}

}  // namespace

void CpMySave(const CurrentPattern& Record, std::string& File) {
  CheckName(Record.CpFileName, "pattern name", false);
  Line(File, std::string(80, '-'));
  Entry(File, "Pattern name : ", Record.CpFileName);
  Entry(File, "Wavelength : ", D(Record.CpWavelength, "a wavelength"));
  Entry(File, "Camera length : ", D(Record.CpCameraLength, "a camera length"));
  Entry(File, "Pattern Center : ",
        Spaced({D(Record.CpPatternCenter1, "a pattern centre"), D(Record.CpPatternCenter2, "a pattern centre")}));
  Entry(File, "Euler Angles : ",
        Spaced({D(Record.CpEulerAngle1, "an Euler angle"), D(Record.CpEulerAngle2, "an Euler angle"),
                D(Record.CpEulerAngle3, "an Euler angle")}));
  Entry(File, "Normal  : ",
        Spaced({D(Record.CpNormal1, "a specimen normal"), D(Record.CpNormal2, "a specimen normal"),
                D(Record.CpNormal3, "a specimen normal")}));
  Entry(File, "Pattern Size : ",
        Spaced({D(Record.CpPatternSize1, "a pattern size"), D(Record.CpPatternSize2, "a pattern size")}));
  Entry(File, "Number of lines : ", I(Record.CpNumberOfLines));
}

void WriteProjectHeader(const Project& Data, std::string& File) {
  CheckHeaderWritable(Data);
  Line(File, std::string(76, '-'));
  Line(File, kProjectHeaderLine);
  Line(File, std::string(76, '-'));
  Line(File, "");
  Line(File, "Lattice parameters : ");
  for (int r = 0; r < 3; ++r)
    Line(File, Blanks(14) + Spaced({D(Data.LatticeBasis[r][0], "a lattice vector"),
                                    D(Data.LatticeBasis[r][1], "a lattice vector"),
                                    D(Data.LatticeBasis[r][2], "a lattice vector")}));
  Line(File, "");
  Entry(File, "Number of elements : ", I(Data.ElementCount));
  for (int e = 0; e < Data.ElementCount; ++e) {
    Line(File, "     Element number : ");
    Line(File, Blanks(19) + I(Data.ElementNumbers[e]));
    Line(File, "");
    Line(File, "          Number of atoms : ");
    Line(File, Blanks(24) + I(Data.AtomCount[e]));
    Line(File, "");
    Line(File, "          Atom locations and occupancy : ");
    for (int t = 0; t < Data.AtomCount[e]; ++t)
      Line(File, Blanks(24) + S(Data.AtomXYZ[e][t][0], "an atom coordinate") + Blanks(3) +
                     S(Data.AtomXYZ[e][t][1], "an atom coordinate") + Blanks(3) +
                     S(Data.AtomXYZ[e][t][2], "an atom coordinate") + Blanks(3) +
                     S(Data.Occupancy[e][t], "an occupancy"));
  }
  Line(File, "");
  Entry(File, "Laue group : ", I(Data.LaueGroup));
  Line(File, "Stiffness tensor : ");
  for (int i = 0; i < 6; ++i) {
    std::string row;
    for (int j = 0; j < 6; ++j) row += " " + S(static_cast<float>(Data.StiffnessTensor[i][j]), "a stiffness component");
    Line(File, row);
  }
  Line(File, "");
  Entry(File, "Kinematic: Largest Miller index : ", I(Data.MaxMillerIndex));
  Entry(File, "Kinematic: Smallest intensity ratio : ", S(Data.MinIntensityRatio, "the smallest intensity ratio"));
  Entry(File, "Kinematic: Number of reflections : ", I(Data.NumberOfReflections));
  Entry(File, "Pixel size : ", D(Data.PixelSize, "the pixel size"));
  Line(File, "Odds and ends : ");
  std::string a = Blanks(14) + I(Data.MaxDetectedLines);
  Zoned(a, P(Data.GerigKlein));
  Zoned(a, P(Data.IndexingStrategy));
  Line(File, a);
  std::string b = Blanks(14) + S(Data.IndexingP1, "p_1");
  Zoned(b, S(Data.IndexingP2, "p_2"));
  Line(File, b);
  std::string c = Blanks(14) + I(Data.DiskSize);
  Zoned(c, P(Data.ColorDetected));
  Zoned(c, P(Data.ColorSimulated));
  Zoned(c, P(Data.ColorMarking));
  Zoned(c, P(Data.BeepOn ? 1 : 0));
  Line(File, c);
  Line(File, "");
  Entry(File, "Path : ", "'" + (Data.PatternList.empty() ? std::string() : Data.PatternList[0]) + "'");
}

std::string ProjectFileText(const Project& Data) {
  std::string text = FileText(Data);  // its own refusals first: a point that is no number
  CheckPatternsReadable(Data);
  return text;
}

void WriteProjectFile(const std::string& Path, const Project& Data) { WriteText(Path, ProjectFileText(Data)); }

void WriteSolverDataFile(const std::string& Path, const Project& Data) { WriteText(Path, FileText(Data)); }

void AddSavedPattern(std::vector<CurrentPattern>& SavedPatterns, const std::string& Name, std::int16_t Number,
                     double Wavelength, double CameraLength, double Center1, double Center2, double Euler1,
                     double Euler2, double Euler3, double Normal1, double Normal2, double Normal3, double Size1,
                     double Size2, std::int16_t LineCount) {
  if (SavedPatterns.size() >= static_cast<size_t>(kMaxSavedPatterns))
    throw WorkspaceError("At most 10 patterns can be saved.");
  CurrentPattern record;
  record.CpFileName = Name;
  record.CpPatternNumber = Number;
  record.CpWavelength = Wavelength;
  record.CpCameraLength = CameraLength;
  record.CpPatternCenter1 = Center1;
  record.CpPatternCenter2 = Center2;
  record.CpEulerAngle1 = Euler1;
  record.CpEulerAngle2 = Euler2;
  record.CpEulerAngle3 = Euler3;
  record.CpNormal1 = Normal1;
  record.CpNormal2 = Normal2;
  record.CpNormal3 = Normal3;
  record.CpPatternSize1 = Size1;
  record.CpPatternSize2 = Size2;
  record.CpNumberOfLines = LineCount;
  SavedPatterns.push_back(std::move(record));
}

namespace {

// A refusal of the file being read, with the reason shown to the user.
struct Refusal {
  std::string Reason;
};

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The folder of the "Path" line: the text between its apostrophes (an unquoted folder as it
// stands).
std::string RecordedFolderText(const std::string& item) {
  std::string folder = TrimBlanks(item);
  if (folder.size() >= 2 && folder.front() == '\'' && folder.back() == '\'')
    folder = folder.substr(1, folder.size() - 2);
  return folder;
}

std::string HeaderOfVersion(const char* version) {
  return std::string("|                 Data file of MirvoCalc project (version ") + version + ")             |";
}

// The number at the start of a text, 0 when it does not start with one.
double LeadingNumber(const std::string& text) {
  double value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
  if (digits == end || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
    return 0;  // no "inf", "nan" or other words
  const auto result = std::from_chars(begin, end, value);
  if (result.ec != std::errc()) return 0;
  return value;
}

std::string AtLine(int line) { return "Line " + std::to_string(line) + ": "; }

// A value in a message: the long real text, "." as decimal sign.
std::string ValueText(double v) { return LongRealText(v); }

void CheckCount(long count, long least, long most, const std::string& what, int line) {
  if (count < least || count > most)
    throw Refusal{AtLine(line) + std::to_string(count) + " " + what + "; a project holds " + std::to_string(least) +
                  " to " + std::to_string(most) + "."};
}

[[noreturn]] void RefuseRange(double value, double low, double high, const std::string& what, int line) {
  throw Refusal{AtLine(line) + what + " (" + ValueText(value) + ") is outside " + ValueText(low) + " to " +
                ValueText(high) + "."};
}

void CheckList(long value, long first, long last, const std::string& what, int line) {
  if (value < first || value > last) RefuseRange(static_cast<double>(value), first, last, what, line);
}

// The rule of the Settings box that edits the value: a file holding a value the dialog would
// clamp or restore is refused. Value is the number as its text gives it, before the conversion
// to its field's type, as the dialog tests what is typed.
void CheckSetting(double value, const char* box, const std::string& what, int line) {
  const BoxRule& rule = *FindBoxRule(box);
  if (!BreaksRange(rule, value)) return;
  if (rule.range == RangeRule::Positive && !(value > 0)) throw Refusal{AtLine(line) + what + " is not greater than 0."};
  if (rule.range == RangeRule::AbsClamp) RefuseRange(value, -rule.high, rule.high, what, line);
  RefuseRange(value, rule.low, rule.high, what, line);
}

// A pattern size: a pixel count of a picture the program can load. "Save data" stores the
// picture's size in pixels, so a fraction is no size it wrote; rounded, it would place the
// pattern's centre, its points and its simulation for a picture that is not there.
void CheckPixels(double size, const std::string& what, int line) {
  const double rounded = std::nearbyint(size);
  if (!(rounded >= 1 && rounded <= kMaxPatternSide))
    throw Refusal{AtLine(line) + what + " (" + ValueText(size) + ") is outside 1 to " +
                  std::to_string(kMaxPatternSide) + " pixels."};
  if (size != rounded)
    throw Refusal{AtLine(line) + what + " (" + ValueText(size) + ") is not a whole number of pixels."};
}

// The stiffness tensor: the Stiffness dialog edits the upper triangle and mirrors it, so every
// tensor the program writes is symmetric. The file holds single precision: a pair is the same
// component when its singles are equal. FirstLine is the line of row 1.
void CheckSymmetric(const core::Mat6& c, int firstLine) {
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 6; ++j)
      if (static_cast<float>(c[i][j]) != static_cast<float>(c[j][i]))
        throw Refusal{"Lines " + std::to_string(firstLine + i) + " to " + std::to_string(firstLine + j) +
                      ": the stiffness tensor is not symmetric: row " + std::to_string(i + 1) + ", column " +
                      std::to_string(j + 1) + " holds " + ValueText(c[i][j]) + " and row " + std::to_string(j + 1) +
                      ", column " + std::to_string(i + 1) + " holds " + ValueText(c[j][i]) + "."};
}

// The strict reading of the layout's items: a number must stand where the layout has one. The
// item rule alone reads a word, a damaged number ("2.17x7000E+01") or an empty line as 0, which
// would then be refused, if at all, for a reason it does not have.
class Items {
 public:
  explicit Items(TextItemReader& Reader) : r_(Reader) {}

  double Double(const std::string& what) {
    return Checked(what, [&] { return r_.ReadDouble(); });
  }
  float Single(const std::string& what) {
    return Checked(what, [&] { return r_.ReadSingle(); });
  }
  std::int32_t Int32(const std::string& what) {
    return Whole(what, Checked(what, [&] { return r_.ReadInt32(); }));
  }
  std::int16_t Int16(const std::string& what) {
    return Whole(what, Checked(what, [&] { return r_.ReadInt16(); }));
  }
  // The number last read as its text gives it (a single before its rounding).
  double Exact() const { return ValDot(r_.LastItemText()); }
  // The line of the item last read.
  int Line() const { return r_.ItemLine(); }

 private:
  template <class F>
  std::invoke_result_t<F> Checked(const std::string& what, F&& read) {
    std::invoke_result_t<F> value{};
    try {
      value = read();
    } catch (const TextReadError& error) {
      if (error.IsEndOfFile()) throw;
      throw Refusal{AtLine(r_.ItemLine()) + what + " (" + r_.LastItemText() + ") is out of range."};
    }
    if (!r_.LastItemWasNumber())
      throw Refusal{AtLine(r_.ItemLine()) + what +
                    (r_.LastItemText().empty() ? " is missing." : " ('" + r_.LastItemText() + "') is not a number.")};
    return value;
  }

  // The item rule rounds a fraction to an integer: a Miller index of .5 would become 0 and a
  // pattern count of 1.5 would become 2. The writer writes whole numbers only.
  template <class Int>
  Int Whole(const std::string& what, Int value) const {
    if (!r_.LastItemWasWhole())
      throw Refusal{AtLine(r_.ItemLine()) + what + " (" + r_.LastItemText() + ") is not a whole number."};
    return value;
  }

  TextItemReader& r_;
};

// How a line of the file looks before it is read: its items as the number rule splits them
// (blanks, tabs and commas separate them). The counts of the layout say what the lines after them
// hold; a line that holds something else shows which count is wrong, where reading on would
// shift every later item and blame a later field for it.
struct LineLook {
  bool End = true;                      // no such line: the file ends before it
  std::vector<std::string_view> Items;  // into the file's text; none for an empty line
  bool Numbers = false;                 // it holds items and every one is a number

  bool Empty() const { return !End && Items.empty(); }
  bool Values(size_t n) const { return Numbers && Items.size() == n; }
  bool Dashes() const { return Items.size() == 1 && Items[0].find_first_not_of('-') == std::string_view::npos; }
  // The line is the label Label (its words, whatever the blanks around them).
  bool Is(std::string_view Label) const {
    size_t k = 0;
    for (size_t at = Label.find_first_not_of(' '); at != std::string_view::npos;
         at = Label.find_first_not_of(' ', at)) {
      const size_t end = std::min(Label.find(' ', at), Label.size());
      if (k >= Items.size() || Items[k] != Label.substr(at, end - at)) return false;
      ++k;
      at = end;
    }
    return k == Items.size();
  }
};

// The lines of the file as the item rule counts them: a line ends at CR LF, LF or a lone CR.
class FileLines {
 public:
  explicit FileLines(std::string Text) : text_(std::move(Text)) {
    size_t start = 0;
    for (size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] != '\r' && text_[i] != '\n') continue;
      spans_.emplace_back(start, i - start);
      if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
      start = i + 1;
    }
    if (start < text_.size()) spans_.emplace_back(start, text_.size() - start);
  }

  // Line n (1-based), without its line end; empty beyond the last line.
  std::string_view Text(int n) const {
    if (n < 1 || n > static_cast<int>(spans_.size())) return {};
    return std::string_view(text_).substr(spans_[n - 1].first, spans_[n - 1].second);
  }

  LineLook Look(int n) const {
    LineLook look;
    if (n < 1 || n > static_cast<int>(spans_.size())) return look;
    look.End = false;
    const std::string_view line = Text(n);
    bool numbers = true;
    for (size_t at = 0; at < line.size();) {
      const size_t end = std::min(line.find_first_of(" \t,", at), line.size());
      if (end > at) {
        look.Items.emplace_back(line.substr(at, end - at));
        numbers = numbers && IsNumberText(look.Items.back(), NumberSource::FileItem);
      }
      at = end + 1;
    }
    look.Numbers = numbers && !look.Items.empty();
    return look;
  }

  // Lines n and after hold nothing but blanks.
  bool EmptyFrom(int n) const {
    for (int k = std::max(n, 1); k <= static_cast<int>(spans_.size()); ++k)
      if (!Look(k).Items.empty()) return false;
    return true;
  }

  // A line group of a saved line begins at line n: the Miller indices, then the point count.
  bool LineGroupAt(int n) const { return Look(n).Values(3) && Look(n + 1).Values(1); }

 private:
  std::string text_;
  std::vector<std::pair<size_t, size_t>> spans_;  // start and length of each line
};

// Why a count is too large when Count of its Noun follow it: "only 1 point follows", "only 3
// points follow", "none follow".
std::string TooLarge(int count, const std::string& noun) {
  if (count == 0) return " is too large: none follow.";
  return " is too large: only " + std::to_string(count) + " " + noun + (count == 1 ? " follows." : "s follow.");
}

// A project begins with a line of "-" (the frame of its header). A file of any other kind, text
// or binary, is refused before its header is looked at: read in the oldest layout it would fail
// somewhere in the middle with a message about a line it does not have.
// A file that holds no item at all (blanks and line ends only) is no project either.
bool BeginsLikeAProject(TextItemReader probe) {
  try {
    const std::string first = TrimBlanks(probe.ReadText());
    return !first.empty() && first.find_first_not_of('-') == std::string::npos;
  } catch (const TextReadError&) {
    return false;
  }
}

// The version the header names, for a message: the text between "(version " and ")"; empty
// when the header has none.
std::string VersionText(const std::string& header) {
  const size_t at = header.find("(version ");
  if (at == std::string::npos) return {};
  const size_t begin = at + 9;
  const size_t end = header.find(')', begin);
  return TrimBlanks(header.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

std::string ValueCount(size_t n) { return std::to_string(n) + (n == 1 ? " value" : " values"); }

Project Parse(TextItemReader& r, const FileLines& lines, bool& earlierVersion) {
  Project data;
  Items items(r);
  // The line about to be read, as it looks.
  const auto next = [&] { return lines.Look(r.Line()); };
  // The line about to be read holds the Count numbers of its layout: one too few or too many
  // would shift every later item. (A word on it is named by the reading itself.)
  const auto expectValues = [&](size_t count, const std::string& which, const std::string& what) {
    const LineLook look = next();
    if (look.Numbers && look.Items.size() != count)
      throw Refusal{AtLine(r.Line()) + which + "the line of " + what + " holds " + ValueCount(look.Items.size()) +
                    " instead of " + std::to_string(count) + "."};
  };

  r.SkipItems(1);
  const std::string header = r.ReadText();
  const int headerLine = r.ItemLine();
  const std::string trimmed = TrimBlanks(header);
  double version = 0.7;
  const std::pair<const char*, double> known[] = {{"0.8", 0.8}, {"0.9", 0.9}, {"1.0", 1.0}, {"1.1", 1.1}, {"1.2", 1.2}};
  for (const auto& [text, value] : known)
    if (trimmed == HeaderOfVersion(text)) version = value;
  // The version field begins at character 58. Its number is read as a whole, so that a version
  // written with more digits ("1.2000001") is not taken for the one its first characters spell.
  const std::string field = header.size() > 57 ? header.substr(57, 4) : std::string();
  const std::string fieldOnwards = header.size() > 57 ? header.substr(57) : std::string();
  if (LeadingNumber(TrimBlanks(fieldOnwards)) > 1.2) throw Refusal{};  // newer version
  earlierVersion = version < 1.2 || field == "    ";
  const bool withOccupancy = version > 0.75;

  r.SkipItems(3);
  int latticeLine = 0;
  for (auto& row : data.LatticeBasis) {
    expectValues(3, "", "a lattice vector");
    for (double& value : row) {
      value = items.Double("a lattice vector component");
      if (latticeLine == 0) latticeLine = items.Line();
    }
  }
  r.SkipItems(2);
  expectValues(1, "", "the number of elements");
  data.ElementCount = items.Int32("the number of elements");
  const int elementCountLine = items.Line();
  CheckCount(data.ElementCount, 1, kMaxElements, "elements", elementCountLine);
  const std::string elementCount = "the number of elements (" + std::to_string(data.ElementCount) + ")";
  r.SkipItems(1);
  for (int e = 0; e < data.ElementCount; ++e) {
    // The count says that another element group begins here, not the Laue group.
    if (next().Empty() && lines.Look(r.Line() + 1).Is("Laue group :"))
      throw Refusal{AtLine(elementCountLine) + elementCount + TooLarge(e, "element group")};
    r.SkipItems(1);
    expectValues(1, "", "the element number");
    data.ElementNumbers[e] = items.Int32("the element number");
    CheckList(data.ElementNumbers[e], 1, kScatteringTableEntries, "the element number", items.Line());
    r.SkipItems(2);
    expectValues(1, "", "the number of atoms");
    data.AtomCount[e] = items.Int32("the number of atoms");
    const int atomCountLine = items.Line();
    CheckCount(data.AtomCount[e], 1, kMaxAtomsPerElement, "atoms", atomCountLine);
    const std::string atomCount =
        "the number of atoms of element " + std::to_string(e + 1) + " (" + std::to_string(data.AtomCount[e]) + ")";
    r.SkipItems(2);
    const size_t atomValues = withOccupancy ? 4 : 3;
    for (int t = 0; t < data.AtomCount[e]; ++t) {
      const LineLook look = next();
      if (look.Is("Element number :") || (look.Empty() && lines.Look(r.Line() + 1).Is("Laue group :")))
        throw Refusal{AtLine(atomCountLine) + atomCount + TooLarge(t, "atom line")};
      // A header of no known version is read in the oldest layout; atom lines with an occupancy
      // show that the header is what is wrong.
      if (!withOccupancy && look.Values(4)) {
        const std::string shown = VersionText(header);
        throw Refusal{AtLine(headerLine) +
                      (shown.empty() ? std::string("the header names no version of MirvoCalc")
                                     : "the header names version '" + shown + "', which MirvoCalc does not know") +
                      ", so the atoms are read in the oldest layout, without an occupancy, but line " +
                      std::to_string(r.Line()) + " holds one; write the file's version (such as 1.2) into the header."};
      }
      expectValues(atomValues, "", "an atom");
      for (float& value : data.AtomXYZ[e][t]) value = items.Single("an atom coordinate");
      // Settings only beeps at an occupancy outside 0 to 1 and keeps it.
      data.Occupancy[e][t] = withOccupancy ? items.Single("an occupancy") : 1.0f;
    }
    // The count says that the atoms of the element end here.
    const LineLook after = next();
    if (after.Values(3) || after.Values(4))
      throw Refusal{AtLine(atomCountLine) + atomCount + " is too small: more atom lines follow."};
    if (e + 1 == data.ElementCount && after.Is("Element number :"))
      throw Refusal{AtLine(elementCountLine) + elementCount + " is too small: more element groups follow."};
  }
  r.SkipItems(2);
  expectValues(1, "", "the Laue group");
  data.LaueGroup = items.Int32("the Laue group");
  CheckList(data.LaueGroup, 1, kLaueGroupCount, "the Laue group", items.Line());
  r.SkipItems(2);
  int stiffnessLine = 0;
  for (auto& row : data.StiffnessTensor) {
    expectValues(6, "", "a row of the stiffness tensor");
    for (double& value : row) {
      value = items.Double("a stiffness component");
      if (stiffnessLine == 0) stiffnessLine = items.Line();
      CheckSetting(value, "txtStiffnessTensor", "a stiffness component", items.Line());
    }
  }
  r.SkipItems(2);
  expectValues(1, "", "the largest Miller index");
  data.MaxMillerIndex = items.Int32("the largest Miller index");
  CheckSetting(items.Exact(), "txtLargestMillerIndex", "the largest Miller index", items.Line());
  r.SkipItems(2);
  expectValues(1, "", "the smallest intensity ratio");
  data.MinIntensityRatio = items.Single("the smallest intensity ratio");
  CheckSetting(items.Exact(), "txtSmallestIntensityRatio", "the smallest intensity ratio", items.Line());
  r.SkipItems(2);
  expectValues(1, "", "the number of reflections");
  data.NumberOfReflections = items.Int32("the number of reflections");
  CheckSetting(items.Exact(), "txtKinematicNumberOfBeams", "the number of reflections", items.Line());
  r.SkipItems(2);
  expectValues(1, "", "the pixel size");
  data.PixelSize = items.Double("the pixel size");
  CheckSetting(data.PixelSize, "txtPixelSize", "the pixel size", items.Line());
  r.SkipItems(2);
  // The line-detection settings (the number of lines and Gerig-Klein) are carried unchanged:
  // Settings never shows them.
  expectValues(3, "", "the number of lines to detect, the Gerig-Klein switch and the indexing strategy");
  data.MaxDetectedLines = items.Int32("the number of lines to detect");
  data.GerigKlein = items.Int16("the Gerig-Klein switch");
  data.IndexingStrategy = items.Int16("the indexing strategy");
  CheckList(data.IndexingStrategy, 0, kIndexingStrategyCount - 1, "the indexing strategy", items.Line());
  const struct {
    float* value;
    const char* box;
    const char* what;
  } parameters[] = {{&data.IndexingP1, "txtIndexingParametersTheta", "the indexing parameter p_1"},
                    {&data.IndexingP2, "txtIndexingParametersRho", "the indexing parameter p_2"}};
  expectValues(2, "", "the indexing parameters p_1 and p_2");
  for (const auto& p : parameters) {
    *p.value = items.Single(p.what);
    // Below the range they are raised to just inside it, so that a project holding a smaller
    // tolerance opens; above it refused.
    if (static_cast<double>(*p.value) < 0.1)
      *p.value = 0.1000001f;
    else
      CheckSetting(items.Exact(), p.box, p.what, items.Line());
  }
  expectValues(5, "", "the disk size, the three colours and the sound switch");
  data.DiskSize = items.Int16("the disk size");
  CheckSetting(items.Exact(), "txtDiskSize", "the disk size", items.Line());
  const std::pair<std::int32_t*, const char*> colours[] = {{&data.ColorDetected, "the colour of marked lines"},
                                                           {&data.ColorSimulated, "the colour of simulated lines"},
                                                           {&data.ColorMarking, "the colour of marking lines"}};
  for (const auto& [colour, what] : colours) {
    *colour = items.Int32(what);
    CheckList(*colour, 0, kLargestColour, what, items.Line());
  }
  const std::int16_t soundFlag = items.Int16("the sound switch");
  r.SkipItems(2);
  // A text item ends at a comma: the rest of its line would be read as the next item.
  const auto endsAtComma = [&] { return r.Line() == r.ItemLine(); };
  data.RecordedFolder = RecordedFolderText(r.ReadText());
  if (endsAtComma())
    throw Refusal{AtLine(r.ItemLine()) + "the folder of the \"Path\" line (" +
                  TrimBlanks(std::string(lines.Text(r.ItemLine()))) +
                  ") holds a comma, which a project file cannot hold."};
  r.SkipItems(2);
  expectValues(1, "", "the number of patterns");
  const std::int16_t patterns = items.Int16("the number of patterns");
  const int patternCountLine = items.Line();
  CheckCount(patterns, 0, kMaxSavedPatterns, "patterns", patternCountLine);
  const std::string patternCount = "the number of patterns (" + std::to_string(patterns) + ")";
  r.SkipItems(1);

  // The counts of the pattern read last: its number of lines and that of the points of its last
  // line (line 0: it has no lines), for a line after them that shows one of them too small.
  struct Count {
    std::string What;
    int Line = 0;
  };
  Count lastLines, lastPoints;
  const auto tooSmall = [&](int line) {
    if (lastLines.Line == 0) return;
    if (lines.LineGroupAt(line))
      throw Refusal{AtLine(lastLines.Line) + lastLines.What + " is too small: more lines follow."};
    if (lastPoints.Line != 0 && lines.Look(line).Values(2))
      throw Refusal{AtLine(lastPoints.Line) + lastPoints.What + " is too small: more points follow."};
  };
  // Where a count says that more follows, empty lines to the end of the file show it too large.
  const auto onlyEmptyLinesLeft = [&] { return next().Empty() && lines.EmptyFrom(r.Line()); };

  for (int m = 1; m <= patterns; ++m) {
    // The count says that another pattern block begins here.
    if (onlyEmptyLinesLeft()) throw Refusal{AtLine(patternCountLine) + patternCount + TooLarge(m - 1, "pattern block")};
    if (const LineLook look = next(); !look.End && !look.Dashes()) tooSmall(r.Line());
    r.SkipItems(2);
    const std::string name = r.ReadText();
    if (endsAtComma())
      throw Refusal{AtLine(r.ItemLine()) + "pattern " + std::to_string(m) + ": the name (" +
                    TrimBlanks(std::string(lines.Text(r.ItemLine()))) +
                    ") holds a comma, which a project file cannot hold."};
    data.PatternList.push_back(name);
    const std::string which = "pattern " + std::to_string(m) + " ('" + name + "'): ";
    double v[13];
    r.SkipItems(2);
    expectValues(1, which, "the wavelength");
    v[0] = items.Double(which + "the wavelength");
    CheckSetting(v[0], "txtWavelength", which + "the wavelength", items.Line());
    r.SkipItems(2);
    expectValues(1, which, "the camera length");
    v[1] = items.Double(which + "the camera length");
    if (!CameraLengthResolved(v[1], data.PixelSize))
      throw Refusal{AtLine(items.Line()) + which + "the camera length (" + ValueText(v[1]) +
                    ") is too long for the pixel size (" + ValueText(data.PixelSize) +
                    "): neighbouring pixels would give the same ray."};
    CheckSetting(v[1], "txtCameraLength", which + "the camera length", items.Line());
    r.SkipItems(2);
    expectValues(2, which, "the pattern centre");
    for (int k = 2; k < 4; ++k) {
      v[k] = items.Double(which + "the pattern centre");
      CheckSetting(v[k], "txtPatternCenter", which + "the pattern centre", items.Line());
    }
    r.SkipItems(2);
    expectValues(3, which, "the Euler angles");
    for (int k = 4; k < 7; ++k) {
      v[k] = items.Double(which + "an Euler angle");
      CheckSetting(v[k], "txtEulerAngles", which + "an Euler angle", items.Line());
    }
    r.SkipItems(2);
    expectValues(3, which, "the specimen normal");
    for (int k = 7; k < 10; ++k) v[k] = items.Double(which + "a component of the specimen normal");
    r.SkipItems(2);
    expectValues(2, which, "the pattern size");
    v[10] = items.Double(which + "the width");
    CheckPixels(v[10], which + "the width", items.Line());
    v[11] = items.Double(which + "the height");
    CheckPixels(v[11], which + "the height", items.Line());
    const double width = std::nearbyint(v[10]), height = std::nearbyint(v[11]);
    if (width * height > static_cast<double>(kMaxPatternPixels))
      throw Refusal{AtLine(items.Line()) + which + "the pattern size " + ValueText(width) + " x " + ValueText(height) +
                    " is more than the " + std::to_string(kMaxPatternPixels) + " pixels of a picture."};
    r.SkipItems(2);
    expectValues(1, which, "the number of lines");
    const std::int16_t lineCount = items.Int16(which + "the number of lines");
    const int lineCountLine = items.Line();
    CheckCount(lineCount, 0, kMaxSavedLines, "lines", lineCountLine);
    lastLines = {which + "the number of lines (" + std::to_string(lineCount) + ")", lineCountLine};
    lastPoints = {};
    r.SkipItems(1);
    AddSavedPattern(data.SavedPatterns, name, static_cast<std::int16_t>(m), v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                    v[7], v[8], v[9], v[10], v[11], lineCount);
    std::vector<SavedLine>& saved = data.SavedLineData.Lines(m);
    saved.assign(static_cast<size_t>(lineCount), SavedLine{});
    int i = 0;
    for (SavedLine& l : saved) {
      ++i;
      // The count says that another line group begins here.
      if (const LineLook look = next(); !look.Values(3)) {
        if (look.Dashes() || onlyEmptyLinesLeft())
          throw Refusal{AtLine(lastLines.Line) + lastLines.What + TooLarge(i - 1, "line")};
        if (lastPoints.Line != 0 && look.Values(2))
          throw Refusal{AtLine(lastPoints.Line) + lastPoints.What + " is too small: more points follow."};
      }
      expectValues(3, which, "the Miller indices");
      for (std::int32_t& index : l.Hkl) index = items.Int32(which + "a Miller index");
      expectValues(1, which, "the number of points");
      const std::int16_t points = items.Int16(which + "the number of points");
      const int pointCountLine = items.Line();
      CheckCount(points, 0, kMaxSavedPoints, "points", pointCountLine);
      lastPoints = {which + "the number of points of line " + std::to_string(i) + " (" + std::to_string(points) + ")",
                    pointCountLine};
      l.Points.resize(static_cast<size_t>(points));
      int j = 0;
      for (auto& point : l.Points) {
        ++j;
        // The count says that another point follows, not the next line group or pattern.
        if (const LineLook look = next(); !look.Values(2)) {
          if (look.Dashes() || lines.LineGroupAt(r.Line()) || onlyEmptyLinesLeft())
            throw Refusal{AtLine(pointCountLine) + lastPoints.What + TooLarge(j - 1, "point")};
          expectValues(2, which, "a point");
        }
        // Any finite position is one: off its picture as well as on it (the pixel size may have
        // changed since the point was saved). Only one the file could not hold again is refused.
        point[0] = items.Double(which + "a point coordinate");
        point[1] = items.Double(which + "a point coordinate");
        if (const std::optional<double> beyond = BeyondTheFile(point))
          throw Refusal{AtLine(items.Line()) + which + "point " + std::to_string(j) + " of line " + std::to_string(i) +
                        " (" + ValueText(point[0]) + ", " + ValueText(point[1]) +
                        ") is beyond the capacities of a project file: its coordinate " + DblToSciText(*beyond) +
                        " would not read back once written again."};
      }
    }
  }
  // The counts must account for the whole file: one too small would drop the patterns, lines
  // or points after it without a word. Empty lines at the end are passed over.
  while (!r.AtEnd()) {
    const int line = r.Line();
    if (TrimBlanks(r.ReadText()).empty()) continue;
    if (lines.Look(line).Dashes())
      throw Refusal{AtLine(patternCountLine) + patternCount + " is too small: more pattern blocks follow."};
    tooSmall(line);
    throw Refusal{AtLine(line) +
                  "the file goes on after the last point of its last pattern, so a number of patterns, lines or "
                  "points before this line is too small."};
  }
  data.BeepOn = soundFlag == 1;

  // The whole file is read; refuse values that would make the crystal unusable.
  if (const std::string why = NoReciprocalBasisReason(data.LatticeBasis); !why.empty())
    throw Refusal{"Lines " + std::to_string(latticeLine) + " to " + std::to_string(latticeLine + 2) +
                  ": the lattice basis" + why + "."};
  if (!core::InvertGaussJordan(6, data.StiffnessTensor, data.ComplianceTensor))
    throw Refusal{"Lines " + std::to_string(stiffnessLine) + " to " + std::to_string(stiffnessLine + 5) + ": " +
                  core::kSingularStiffnessMessage};
  CheckSymmetric(data.StiffnessTensor, stiffnessLine);
  return data;
}

}  // namespace

namespace {

ProjectReadResult ReadFrom(TextItemReader& reader, const FileLines& lines, const std::string& Path,
                           const std::string& Folder) {
  ProjectReadResult result;
  if (reader.AtEnd()) {
    result.Messages.push_back(ReadFailureMessage(Path, "The file is empty."));
    return result;
  }
  if (!BeginsLikeAProject(reader)) {
    result.Messages.push_back(ReadFailureMessage(Path, kNotAProjectReason));
    return result;
  }
  // Every line the writer writes ends with a line end; without one the file was cut, and a
  // number cut inside the last line would read as another number.
  if (reader.EndsInsideLine()) {
    result.Messages.push_back(ReadFailureMessage(Path, "The file ends inside a record: it may be truncated."));
    return result;
  }
  bool earlierVersion = false;
  try {
    Project data = Parse(reader, lines, earlierVersion);
    data.PatternList[0] = Folder;
    result.Data = std::move(data);
    result.Ok = true;
    if (earlierVersion)
      result.Messages.push_back(
          {"This project was created by an earlier version of MirvoCalc."
           "\r\nVerify: Settings/Unit cell. ",
           kProjectVersionTitle, false});
  } catch (const Refusal& refusal) {
    if (refusal.Reason.empty())
      result.Messages.push_back(
          {"Error: This project was created by a newer version of MirvoCalc.", kProjectVersionTitle, false});
    else
      result.Messages.push_back(ReadFailureMessage(Path, refusal.Reason));
  } catch (const TextReadError& error) {
    // At the end of the file the next item would begin on the line after the last one.
    const std::string reason =
        error.IsEndOfFile()
            ? "The file ends after line " + std::to_string(reader.ItemLine() - 1) + ", before the project is complete."
            : AtLine(reader.ItemLine()) + "a number is out of range.";
    result.Messages.push_back(ReadFailureMessage(Path, reason));
  }
  return result;
}

}  // namespace

ProjectReadResult ReadProjectText(std::string Text, const std::string& Path, const std::string& Folder) {
  // Editors that save "UTF-8 with BOM" put these three bytes before the first line; they are
  // no part of the project.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (Text.starts_with(kByteOrderMark)) Text.erase(0, kByteOrderMark.size());
  const FileLines lines(Text);
  TextItemReader reader = TextItemReader::FromText(std::move(Text), Path);
  return ReadFrom(reader, lines, Path, Folder);
}

ProjectReadResult ReadProjectFile(const std::string& Path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(Path), ec);
  const std::string folder = ec ? std::string() : absolute.parent_path().string();
  std::string text;
  try {
    text = ReadWholeFile(Path, kMaxProjectFileBytes);
  } catch (const WholeFileError& e) {
    ProjectReadResult result;
    result.Messages.push_back(ReadFailureMessage(Path, ReadFailureReason(e)));
    return result;
  }
  return ReadProjectText(std::move(text), Path, folder);
}

}  // namespace mirvo
