// Reader of the solver data file "MirvoCalc.dat" (the project-file layout written by
// WriteProjectFile): the common part and the pattern blocks with their indexed lines.
//
// The file is read strictly by record position: fixed numbers of records are skipped and numbers
// are read in free format (common/free_format_reader.h). Counts are checked against the
// capacities of the working data (working_data.h) as they are read; a file beyond them, with no
// pattern, with a lattice basis that is coplanar, not finite or whose metric overflows, or with a
// specimen normal that is zero or not finite is refused with SolverFailure. A missing, short or
// malformed file raises fio::FortranIoError from the record reader; OpenDataFile refuses a file
// cut inside its last record.
#pragma once

#include "solver/working_data.h"

#include <string>

#include "common/free_format_reader.h"

namespace mirvo::solver {

// The solver data file read whole (fio::FortranIoError Refused for one that is not a regular file
// or longer than kMaxProjectFileBytes). The writer ends every record with a line end, so a last
// record without one is a file cut short (a number cut inside it would read as another number).
fio::FreeFormatReader OpenDataFile(const std::string& path);

// The common part, from the first record up to and including the empty record after the
// number of patterns: BASIS, RECIP, LENGTH_SCALE, NELEM, ELEM_Z, ELEM_NATOMS, STIFF (divided by
// the file's C11), PIXEL_SIZE, DATA_PATH, NPAT.
void READ_DATA_HEADER(fio::FreeFormatReader& in, SolverWork& w);

// The head of pattern block p (1-based) up to and including the empty record after the line
// count: WAVELEN, CAMLEN, PC_X, PC_Y, ORIENT (from the Euler angles in degrees), NORMAL (made a
// unit vector) and PAT_SIZE (pixels). Returns the number of line groups that follow.
int ReadPatternHead(fio::FreeFormatReader& in, SolverWork& w, int p);

// The cone axis of a line's points (FIT_CONE_AXIS over their unit rays seen with the pattern
// centre and camera length given). Status -1 when the rays determine no cone: fewer than three
// points, or points on one straight line of the picture (their rays lie in one plane through the
// source point), whatever the scale and pixel size, or so nearly on one that rounding would
// decide the axis (RaysDetermineCone, common/cone_geometry.h).
int LineConeAxis(int count, const double* x, const double* y, double pc_x, double pc_y, double camlen, Vec3& axis);

// Whether the reflection hkl has a cone at the wavelength: lambda |RECIP hkl| / 2 <= 1.
bool HasBraggCone(const Mat3& RECIP, const int hkl[3], double wavelength);

// The L line groups of pattern p (1-based) after its head. An indexed line is left out of the
// fit, listed in LEFT_OUT (its line number within the block, its indices and why) and counted in
// LINES_LEFT_OUT, when it has fewer than three points, when its reflection has no cone at the
// pattern's wavelength (HasBraggCone), or when its points determine no cone, lying on one
// straight line of the picture (LineConeAxis); so no axis of another line is ever used in its
// place, and a line that determines nothing never enters the objective. The other indexed lines
// are kept in file order in HKL, NPTS, PT_X, PT_Y and counted in NLINES_IDX; lines not indexed
// are skipped. More than kMaxLines indexed lines are refused. When axes is not null, axes[m]
// receives the cone axis of kept line m.
void ReadKeptLines(fio::FreeFormatReader& in, PatternData& P, int p, int lines, const Mat3& RECIP, Vec3* axes);

// Every pattern block for the line strategies: the kept indexed lines with GVEC = RECIP * hkl
// and their points.
void READ_PATTERN_LINES(fio::FreeFormatReader& in, SolverWork& w);

}  // namespace mirvo::solver
