// The project file ("*.mcpr"), which is also the solver library's data file "MirvoCalc.dat":
// the project value it holds, its writer and its reader.
//
// The solver reads the file strictly by record position, so the writer is byte-exact: 8-bit
// text, every line ended by CR LF, empty lines with no characters, reals as DblToSciText (D) or
// SngToSciText (S) texts, integers in plain decimal, and the three "Odds and ends" lines in print
// zones of 14 columns. Layout, in file order ("n sp" = n blanks):
//   "-" x 76 | the version line | "-" x 76 | "" | "Lattice parameters : " | 3 rows of
//   LatticeBasis: 14 sp D 3 sp D 3 sp D | "" | "Number of elements : " | 14 sp count | "" |
//   per element: "     Element number : ", 19 sp number, "", "          Number of atoms : ",
//   24 sp count, "", "          Atom locations and occupancy : ", per atom 24 sp S(x) 3 sp S(y)
//   3 sp S(z) 3 sp S(occupancy) | "" | "Laue group : " | 14 sp n | "" | "Stiffness tensor : " |
//   6 rows of 6 x (" " S) | "" | the three kinematic settings, each label, 14 sp value, "" |
//   "Pixel size : " | 14 sp D | "" | "Odds and ends : " | lines A, B, C | "" | "Path : " |
//   14 sp 'folder' | "" | "Number of analyzed patterns : " | 14 sp N | "" | N pattern blocks
//   (CpMySave) each followed by its lines: 2 sp h 2 sp k 2 sp l | 7 sp count |
//   per point 10 sp D(x) 2 sp D(y).
// Reading (ReadTextItem rule) parses into a separate Project, validates it completely and only
// then hands it back; a refused file changes nothing of the caller's state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/crystal_math.h"
#include "model/capacities.h"
#include "model/saved_settings.h"
#include "workspace/pattern_record.h"
#include "workspace/workspace_messages.h"

namespace mirvo {

// Version line of the layout written here (76 characters; the version at characters 59 to 61).
inline constexpr const char* kProjectHeaderLine =
    "|                 Data file of MirvoCalc project (version 1.2)             |";

// Why a file that does not begin like a project (its first line is not a row of "-") is refused;
// the message reads "Error reading file '<path>'" CR LF and this text.
inline constexpr const char* kNotAProjectReason =
    "This is not a MirvoCalc project file: a project begins with a line of \"-\" and the line "
    "\"Data file of MirvoCalc project\".";

// Everything a project file stores: the saved settings (model/saved_settings.h, under the
// program state's names; element slots and atoms are 0-based in the arrays, slot e of the file is
// index e - 1; the stiffness is written in single precision, and the compliance is not written:
// the reader sets it to the stiffness's inverse), the pattern list and the saved patterns with
// their lines (pattern numbers are 1-based data).
struct Project : SavedSettings {
  // Element 0: the folder of the patterns (written on the "Path" line, not read back: the reader
  // puts the project file's own folder there); elements 1 ... N: the pattern names in file order.
  std::vector<std::string> PatternList{std::string()};
  // Read only: the folder the "Path" line records, without its apostrophes (where the pictures
  // were when the file was written).
  std::string RecordedFolder;
  std::vector<CurrentPattern> SavedPatterns;  // in the order of saving, at most 10
  SavedLineTable SavedLineData;               // indexed by CpPatternNumber
};

// Appends the block of one saved pattern (the 80-dash line through the empty line after the line
// count, 25 lines, each ended by CR LF) to File. Throws WorkspaceError when a value has no
// number text (NaN or infinity) or the name cannot be read back (see ProjectFileText).
void CpMySave(const CurrentPattern& Record, std::string& File);

// Appends lines 1 to 44 (through the empty line after the folder) to File. Throws WorkspaceError
// for a folder name or cell counts that the file cannot hold (see ProjectFileText).
void WriteProjectHeader(const Project& Data, std::string& File);

// The whole file as text. Throws WorkspaceError, naming what is wrong, when the project cannot be
// written so that it reads back: a folder or pattern name with a comma, a line break, a leading
// double quote or leading blank (names); counts beyond 16 elements,
// 128 atoms, 10 patterns, 32 lines or 64 points; pattern numbers outside 1 ... 10 or repeated; a
// record whose line count differs from its saved lines; a value that is not a finite number; a
// point coordinate beyond the capacities of the file (one whose number text would not read back:
// the largest doubles round up beyond the range of a double); a camera length no pixel resolves
// (see ReadProjectFile). A point off its picture is written as any other.
std::string ProjectFileText(const Project& Data);

// Writes the project file Path atomically: the text goes to a new temporary file in the same
// folder, which then replaces Path, so a failure never leaves half a file (an existing file stays
// as it was). A link stays a link to the file it names, which is replaced; the file keeps its
// permission bits, and one that may not be written is refused ("'<Path>' is read-only."; see
// common/atomic_file.h). Throws WorkspaceError on a refused project (see ProjectFileText) or a
// write failure.
void WriteProjectFile(const std::string& Path, const Project& Data);

// The same text as the solver data file "MirvoCalc.dat", written in the same way. The solver
// takes any camera length, so it is written here; the other refusals of ProjectFileText stay.
void WriteSolverDataFile(const std::string& Path, const Project& Data);

// Appends a new record with the given values to SavedPatterns (the reader's step per pattern).
// Throws WorkspaceError when SavedPatterns already holds 10 records.
void AddSavedPattern(std::vector<CurrentPattern>& SavedPatterns, const std::string& Name, std::int16_t Number,
                     double Wavelength, double CameraLength, double Center1, double Center2, double Euler1,
                     double Euler2, double Euler3, double Normal1, double Normal2, double Normal3, double Size1,
                     double Size2, std::int16_t LineCount);

struct ProjectReadResult {
  bool Ok = false;
  Project Data;  // complete and validated when Ok; default otherwise
  // In the order they are shown: the earlier-version warning (only with Ok), or the one message
  // that says why the file was refused.
  std::vector<WorkspaceMessage> Messages;
};

// Reads a project file of any known version:
// - header of 1.2: this layout; of 0.8, 0.9, 1.0, 1.1: this layout with the earlier-version
//   warning; any other header whose version (the number that begins in characters 58 to 61,
//   read with all its digits) is not above 1.2: the oldest layout (atoms without occupancy,
//   every occupancy 1.0) with the warning, and refused, naming the header, when its atom lines
//   hold an occupancy; a version above 1.2: refused with "Error: This project was created by a
//   newer version of MirvoCalc.";
// - a UTF-8 byte-order mark before the first line is passed over;
// - records are renumbered 1 ... N in file order, the saved lines filed under those numbers;
// - IndexingP1 and IndexingP2 below 0.1 become 0.1000001; BeepOn is the sound flag equal to 1;
// - the compliance is the inverse of the stiffness.
// Refused, with one message: an empty or unreadable file, one that is not a regular file or is
// longer than kMaxProjectFileBytes ("The file is a named pipe (FIFO), not a regular file."; it is
// refused unread, see common/whole_file.h); a file that does not begin with a line
// of "-" (kNotAProjectReason), a file that ends early or inside its last line (no line end after
// it: cut short). And with a message that names the line of the fault ("Line n: ...", "Lines n
// to m: ..." for the lattice and the stiffness, "ends after line n" for a file cut at a line
// end):
// - a word, a damaged number or an empty line where the layout has a number ("... is not a
//   number.", "... is missing."), a number out of its type's range, a fraction where the layout
//   has an integer ("... is not a whole number.");
// - a count of elements, atoms, patterns, lines or points that does not match what follows it
//   (the next element group, atom line, pattern block, line group or point, where the count
//   says that there is none, or the end of the group where it says there is one), naming the
//   count ("... is too small: more lines follow.", "... is too large: only 2 points follow.");
//   anything else but empty lines after the last point of the last pattern;
// - a line of numbers with more or fewer values than the layout has on it ("the line of a point
//   holds 3 values instead of 2."), and a pattern name or folder with a comma: read on, every
//   later item would be shifted and a later field blamed;
// - a value that the Settings dialog would clamp or restore (the ranges of
//   model/settings_ranges.h: the pixel size, the three simulation settings, p_1 and p_2 above
//   10, the disk size, the stiffness and, in every saved pattern, the wavelength, the camera
//   length, the pattern centre and the Euler angles), an entry its lists do not hold (element
//   count and atoms 1 to 16 and 128, element number, Laue group, indexing strategy, colour); the
//   two line-detection settings, which Settings never shows, are taken as they are;
// - counts beyond 10 patterns, 32 lines or 64 points (or negative); a lattice without a
//   reciprocal basis, named for why (NoReciprocalBasisReason of model/program_state.h: singular,
//   or a volume or reciprocal basis beyond the range of double, as rows of 1E+308 give); a
//   singular stiffness; a stiffness that is not symmetric (the Stiffness dialog mirrors every
//   component; a pair is compared in the single precision the file holds), naming both rows;
// - a pattern size that is not a pixel count of a picture the program can load (a fraction
//   included: "... is not a whole number of pixels."); a camera length so long against the
//   pixel size that neighbouring pixels give the same ray;
// - a point coordinate beyond the capacities of the file: one whose number text, written again,
//   would not read back (see ProjectFileText).
// A point off its picture is read as any other: points are measured from the image centre in the
// detector length unit, so a pixel size made smaller after they were saved leaves them beyond the
// picture's edge, and the project holds them there.
// A refused file gives no data: the caller's state stays as it was.
ProjectReadResult ReadProjectFile(const std::string& Path);

// The same from text already in memory; Path names the file in messages, Folder becomes
// element 0 of the pattern list.
ProjectReadResult ReadProjectText(std::string Text, const std::string& Path, const std::string& Folder);

}  // namespace mirvo
