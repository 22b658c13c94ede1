// Measured line intersections of the intersection strategies: the pattern blocks of the data
// file are read, each indexed line gets its least-squares cone axis, and every pair of lines of
// a pattern is intersected on the detector; crossings inside the pattern are stored (at most
// kMaxIntersections per pattern) and listed in the report by report level.
//
// Positions of crossings are relative to the pattern centre, in the detector length unit; here
// PAT_SIZE is in that unit too (pixels times PIXEL_SIZE). Line numbers are the 1-based numbers
// of the kept indexed lines of a pattern.
#pragma once

#include "solver/working_data.h"

namespace mirvo::fio {
class FreeFormatReader;
class RecordWriter;
}  // namespace mirvo::fio

namespace mirvo::solver {

// Do the cones of a and b meet with a margin of at least a tenth of the pattern's height seen
// from the specimen? STATUS 0 yes, -1 no.
void CONES_MEET_CHECK(const Vec3& a, const Vec3& b, const PatternData& P, int& STATUS);

// The detector positions of the two crossings of the lines with axes a and b. flags: bit 1
// crossing 1 inside the pattern, bit 2 crossing 2 inside; xy[s][0..1] the x and y of crossing
// s + 1, written only when the cones meet.
void INTERSECT_LINE_PAIR(const Vec3& a, const Vec3& b, const PatternData& P, int& flags, double xy[2][2]);

// Reads every pattern block (after READ_DATA_HEADER), builds the measured intersections and
// writes their listing to `report` (null: no report).
void READ_PATTERN_INTERSECTIONS(fio::FreeFormatReader& in, SolverWork& w, fio::RecordWriter* report);

}  // namespace mirvo::solver
