#include "workspace/project_file.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <system_error>

#include "common/atomic_file.h"
#include "common/number_text.h"
#include "common/text_item_reader.h"

namespace mirvo {
namespace {

constexpr const char* kCrLf = "\r\n";

[[noreturn]] void Refuse(const std::string& What) {
  throw WorkspaceError("The project cannot be saved: " + What);
}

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
    if (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
      refuse("begins with a blank");
  }
}

void WriteLines(const Project& data, const CurrentPattern& record, std::string& file) {
  for (const SavedLine& line : data.SavedLineData.Lines(record.CpPatternNumber)) {
    Line(file, "  " + I(line.Hkl[0]) + "  " + I(line.Hkl[1]) + "  " + I(line.Hkl[2]));
    Line(file, Blanks(7) + I(static_cast<std::int64_t>(line.Points.size())));
    for (const auto& point : line.Points)
      Line(file, Blanks(10) + D(point[0], "a point coordinate") + "  " +
                     D(point[1], "a point coordinate"));
  }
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
    Refuse("it holds " + I(static_cast<std::int64_t>(data.SavedPatterns.size())) +
           " saved patterns; at most 10 fit.");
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
      Refuse("the pattern '" + record.CpFileName + "' counts " + I(record.CpNumberOfLines) +
             " lines but has " + I(static_cast<std::int64_t>(lines.size())) + " saved lines.");
    if (lines.size() > static_cast<size_t>(kMaxSavedLines))
      Refuse("the pattern '" + record.CpFileName + "' has more than 32 lines.");
    for (const SavedLine& line : lines)
      if (line.Points.size() > static_cast<size_t>(kMaxSavedPoints))
        Refuse("a line of the pattern '" + record.CpFileName + "' has more than 64 points.");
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
    for (int j = 0; j < 6; ++j)
      row += " " + S(static_cast<float>(Data.StiffnessTensor[i][j]), "a stiffness component");
    Line(File, row);
  }
  Line(File, "");
  Entry(File, "Kinematic: Largest Miller index : ", I(Data.MaxMillerIndex));
  Entry(File, "Kinematic: Smallest intensity ratio : ",
        S(Data.MinIntensityRatio, "the smallest intensity ratio"));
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
  Entry(File, "Path : ",
        "'" + (Data.PatternList.empty() ? std::string() : Data.PatternList[0]) + "'");
}

std::string ProjectFileText(const Project& Data) {
  CheckWritable(Data);
  std::string file;
  WriteProjectHeader(Data, file);
  Entry(file, "Number of analyzed patterns : ",
        I(static_cast<std::int64_t>(Data.SavedPatterns.size())));
  for (const CurrentPattern& record : Data.SavedPatterns) {
    CpMySave(record, file);
    WriteLines(Data, record, file);
  }
  return file;
}

void WriteProjectFile(const std::string& Path, const Project& Data) {
  const std::string text = ProjectFileText(Data);
  try {
    WriteFileAtomically(Path, text);
  } catch (const std::system_error& e) {
    throw WorkspaceError("Error writing file '" + Path + "'\r\n" + std::system_category().message(e.code().value()));
  }
}

void AddSavedPattern(std::vector<CurrentPattern>& SavedPatterns, const std::string& Name,
                     std::int16_t Number, double Wavelength, double CameraLength, double Center1,
                     double Center2, double Euler1, double Euler2, double Euler3, double Normal1,
                     double Normal2, double Normal3, double Size1, double Size2,
                     std::int16_t LineCount) {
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
  return std::string("|                 Data file of MirvoCalc project (version ") + version +
         ")             |";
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

void CheckCount(long count, long most, const std::string& what, int line) {
  if (count < 0 || count > most)
    throw Refusal{"Line " + std::to_string(line) + ": " + std::to_string(count) + " " + what +
                  "; a project holds 0 to " + std::to_string(most) + "."};
}

std::string AtLine(int line) { return "Line " + std::to_string(line) + ": "; }

void CheckPositive(double value, const std::string& what, int line) {
  if (!(value > 0)) throw Refusal{AtLine(line) + what + " is not greater than 0."};
}

void CheckPixels(double size, const std::string& what, int line) {
  const double rounded = std::nearbyint(size);
  if (!(rounded >= 0 && rounded <= std::numeric_limits<std::int32_t>::max()))
    throw Refusal{AtLine(line) + what + " is not a number of pixels."};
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

Project Parse(TextItemReader& r, bool& earlierVersion) {
  Project data;
  r.SkipItems(1);
  const std::string header = r.ReadText();
  const std::string trimmed = TrimBlanks(header);
  double version = 0.7;
  const std::pair<const char*, double> known[] = {
      {"0.8", 0.8}, {"0.9", 0.9}, {"1.0", 1.0}, {"1.1", 1.1}, {"1.2", 1.2}};
  for (const auto& [text, value] : known)
    if (trimmed == HeaderOfVersion(text)) version = value;
  const std::string field = header.size() > 57 ? header.substr(57, 4) : std::string();
  if (LeadingNumber(TrimBlanks(field)) > 1.200001) throw Refusal{};  // newer version
  earlierVersion = version < 1.2 || field == "    ";
  const bool withOccupancy = version > 0.75;

  r.SkipItems(3);
  const int latticeLine = r.Line();
  for (auto& row : data.LatticeBasis)
    for (double& value : row) value = r.ReadDouble();
  r.SkipItems(2);
  int line = r.Line();
  data.ElementCount = r.ReadInt32();
  CheckCount(data.ElementCount, kMaxElements, "elements", line);
  r.SkipItems(1);
  for (int e = 0; e < data.ElementCount; ++e) {
    r.SkipItems(1);
    data.ElementNumbers[e] = r.ReadInt32();
    r.SkipItems(2);
    line = r.Line();
    data.AtomCount[e] = r.ReadInt32();
    CheckCount(data.AtomCount[e], kMaxAtomsPerElement, "atoms", line);
    r.SkipItems(2);
    for (int t = 0; t < data.AtomCount[e]; ++t) {
      for (float& value : data.AtomXYZ[e][t]) value = r.ReadSingle();
      data.Occupancy[e][t] = withOccupancy ? r.ReadSingle() : 1.0f;
    }
  }
  r.SkipItems(2);
  data.LaueGroup = r.ReadInt32();
  r.SkipItems(2);
  const int stiffnessLine = r.Line();
  for (auto& row : data.StiffnessTensor)
    for (double& value : row) value = r.ReadDouble();
  r.SkipItems(2);
  data.MaxMillerIndex = r.ReadInt32();
  r.SkipItems(2);
  data.MinIntensityRatio = r.ReadSingle();
  r.SkipItems(2);
  data.NumberOfReflections = r.ReadInt32();
  r.SkipItems(2);
  const int pixelSizeLine = r.Line();
  data.PixelSize = r.ReadDouble();
  r.SkipItems(2);
  data.MaxDetectedLines = r.ReadInt32();
  data.GerigKlein = r.ReadInt16();
  data.IndexingStrategy = r.ReadInt16();
  data.IndexingP1 = r.ReadSingle();
  data.IndexingP2 = r.ReadSingle();
  for (float* p : {&data.IndexingP1, &data.IndexingP2})
    if (static_cast<double>(*p) < 0.1) *p = 0.1000001f;
  data.DiskSize = r.ReadInt16();
  data.ColorDetected = r.ReadInt32();
  data.ColorSimulated = r.ReadInt32();
  data.ColorMarking = r.ReadInt32();
  const std::int16_t soundFlag = r.ReadInt16();
  r.SkipItems(2);
  data.RecordedFolder = RecordedFolderText(r.ReadText());
  r.SkipItems(2);
  line = r.Line();
  const std::int16_t patterns = r.ReadInt16();
  CheckCount(patterns, kMaxSavedPatterns, "patterns", line);
  r.SkipItems(1);
  for (int m = 1; m <= patterns; ++m) {
    r.SkipItems(2);
    const std::string name = r.ReadText();
    data.PatternList.push_back(name);
    double v[13];
    r.SkipItems(2);
    const int wavelengthLine = r.Line();
    v[0] = r.ReadDouble();  // wavelength
    r.SkipItems(2);
    const int cameraLengthLine = r.Line();
    v[1] = r.ReadDouble();  // camera length
    r.SkipItems(2);
    v[2] = r.ReadDouble();  // pattern centre
    v[3] = r.ReadDouble();
    r.SkipItems(2);
    for (int k = 4; k < 7; ++k) v[k] = r.ReadDouble();  // Euler angles
    r.SkipItems(2);
    for (int k = 7; k < 10; ++k) v[k] = r.ReadDouble();  // normal
    r.SkipItems(2);
    const int sizeLine = r.Line();
    v[10] = r.ReadDouble();  // pattern size
    v[11] = r.ReadDouble();
    r.SkipItems(2);
    line = r.Line();
    const std::int16_t lines = r.ReadInt16();
    CheckCount(lines, kMaxSavedLines, "lines", line);
    r.SkipItems(1);
    const std::string which = "pattern " + std::to_string(m) + " ('" + name + "'): ";
    CheckPositive(v[0], which + "the wavelength", wavelengthLine);
    CheckPositive(v[1], which + "the camera length", cameraLengthLine);
    CheckPixels(v[10], which + "the width", sizeLine);
    CheckPixels(v[11], which + "the height", sizeLine);
    AddSavedPattern(data.SavedPatterns, name, static_cast<std::int16_t>(m), v[0], v[1], v[2], v[3],
                    v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], lines);
    std::vector<SavedLine>& saved = data.SavedLineData.Lines(m);
    saved.assign(static_cast<size_t>(lines), SavedLine{});
    for (SavedLine& l : saved) {
      for (std::int32_t& index : l.Hkl) index = r.ReadInt32();
      line = r.Line();
      const std::int16_t points = r.ReadInt16();
      CheckCount(points, kMaxSavedPoints, "points", line);
      l.Points.resize(static_cast<size_t>(points));
      for (auto& point : l.Points) {
        point[0] = r.ReadDouble();
        point[1] = r.ReadDouble();
      }
    }
  }
  data.BeepOn = soundFlag == 1;

  // The whole file is read; refuse values that would make the crystal or a pattern unusable.
  try {
    core::Mat3 reciprocal{};
    core::MatInverse3(data.LatticeBasis, reciprocal);
  } catch (const core::MathError&) {
    throw Refusal{"Lines " + std::to_string(latticeLine) + " to " + std::to_string(latticeLine + 2) +
                  ": the lattice basis is singular."};
  }
  if (!core::InvertGaussJordan(6, data.StiffnessTensor, data.ComplianceTensor))
    throw Refusal{"Lines " + std::to_string(stiffnessLine) + " to " + std::to_string(stiffnessLine + 5) + ": " +
                  core::kSingularStiffnessMessage};
  CheckPositive(data.PixelSize, "the pixel size", pixelSizeLine);
  return data;
}

}  // namespace

namespace {

ProjectReadResult ReadFrom(TextItemReader& reader, const std::string& Path,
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
    Project data = Parse(reader, earlierVersion);
    data.PatternList[0] = Folder;
    result.Data = std::move(data);
    result.Ok = true;
    if (earlierVersion)
      result.Messages.push_back({"This project was created by an earlier version of MirvoCalc."
                                 "\r\nVerify: Settings/Unit cell. ",
                                 kProjectVersionTitle, false});
  } catch (const Refusal& refusal) {
    if (refusal.Reason.empty())
      result.Messages.push_back(
          {"Error: This project was created by a newer version of MirvoCalc.", kProjectVersionTitle,
           false});
    else
      result.Messages.push_back(ReadFailureMessage(Path, refusal.Reason));
  } catch (const TextReadError& error) {
    // At the end of the file the next item would begin on the line after the last one.
    const std::string reason =
        error.IsEndOfFile()
            ? "The file ends after line " + std::to_string(reader.ItemLine() - 1) +
                  ", before the project is complete."
            : AtLine(reader.ItemLine()) + "a number is out of range.";
    result.Messages.push_back(ReadFailureMessage(Path, reason));
  }
  return result;
}

}  // namespace

ProjectReadResult ReadProjectText(std::string Text, const std::string& Path,
                                  const std::string& Folder) {
  TextItemReader reader = TextItemReader::FromText(std::move(Text), Path);
  return ReadFrom(reader, Path, Folder);
}

ProjectReadResult ReadProjectFile(const std::string& Path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(Path), ec);
  const std::string folder = ec ? std::string() : absolute.parent_path().string();
  std::optional<TextItemReader> reader;
  try {
    reader.emplace(TextItemReader::OpenFile(Path));
  } catch (const TextReadError&) {
    ProjectReadResult result;
    result.Messages.push_back(ReadFailureMessage(Path, "The file cannot be opened."));
    return result;
  }
  return ReadFrom(*reader, Path, folder);
}

}  // namespace mirvo
