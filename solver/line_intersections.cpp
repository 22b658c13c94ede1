/*
 * Turns the pattern blocks of the data file into the starting crossings of the intersection
 * strategies. For each pattern the reader scales the size, has the kept lines and their cone axes
 * filled in, then tries each pair of lines. A pair passes a margin check before its two common
 * directions are projected onto the detector, and crossings that land inside the image are
 * appended to the pattern. The report is written last, from the stored data alone.
 */
#include "solver/line_intersections.h"

#include "common/fortran_format.h"
#include "common/free_format_reader.h"
#include "common/record_file.h"
#include "solver/cone_geometry.h"
#include "solver/data_reader.h"

#include <cmath>

namespace mirvo::solver {

void CONES_MEET_CHECK(const Vec3& a, const Vec3& b, const PatternData& P, int& STATUS) {
  // The margin is a ratio of lengths, so PAT_SIZE must already be in CAMLEN's unit: height 30 at
  // camera length 15 gives 30 / 150 = 0.2.
  ConesMeetWithin(a, b, P.PAT_SIZE[1] / (P.CAMLEN * 10), STATUS);
}

void INTERSECT_LINE_PAIR(const Vec3& a, const Vec3& b, const PatternData& P, int& flags, double xy[2][2]) {
  flags = 0;
  int status = 0;
  CONES_MEET_CHECK(a, b, P, status);
  if (status != 0) return;
  Vec3 d[2];
  CONE_PAIR_DIRECTIONS(a, b, status, d[0], d[1]);
  if (status != 0) return;
  // A direction with zero z gives an infinite or NaN position, which fails the bounds test below
  // and leaves its flag unset.
  for (int s = 0; s < 2; ++s) {
    xy[s][0] = P.CAMLEN * d[s][0] / d[s][2];
    xy[s][1] = P.CAMLEN * d[s][1] / d[s][2];
  }
  // The pattern is the rectangle centred on the image centre, borders included.
  for (int s = 0; s < 2; ++s)
    if (std::fabs(xy[s][0] + P.PC_X) <= P.PAT_SIZE[0] / 2 && std::fabs(xy[s][1] + P.PC_Y) <= P.PAT_SIZE[1] / 2)
      flags += (s == 0) ? 1 : 2;
}

namespace {

// Does no bounds check: the caller must ensure NINTS < kMaxIntersections. Here i and j are
// 1-based, hence the i - 1 and j - 1 into hkl.
void StoreCrossing(PatternData& P, int i, int j, const int hkl[][3], const double xy[2]) {
  const int n = P.NINTS++;
  P.INT_LINE1[n] = i;
  P.INT_LINE2[n] = j;
  for (int k = 0; k < 3; ++k) {
    P.INT_HKL1[n][k] = hkl[i - 1][k];
    P.INT_HKL2[n][k] = hkl[j - 1][k];
  }
  // The model position starts at the measured one, so the objective has a finite fallback if its
  // first evaluation finds no model crossing.
  P.INT_X[n] = P.MODEL_X[n] = xy[0];
  P.INT_Y[n] = P.MODEL_Y[n] = xy[1];
}

void WriteListing(const SolverWork& w, fio::RecordWriter& out) {
  if (w.REPORT_LEVEL < 1) return;
  out.Empty();
  out.Empty();
  if (w.REPORT_LEVEL < 2) return;
  out.Write(fio::Record().X(5).Text("Line intersections : "));
  for (int p = 1; p <= w.NPAT; ++p) {
    const PatternData& P = w.pat[p - 1];
    out.Write(fio::Record().X(10).Text("Pattern").I(p, 3).Text(" : ").I(P.NINTS, 5));
    if (w.REPORT_LEVEL < 3) continue;
    for (int n = 0; n < P.NINTS; ++n) {
      fio::Record r;
      r.X(2).I(n + 1, 5).Text(" - (");
      for (int k = 0; k < 3; ++k) r.I(P.INT_HKL1[n][k], 4);
      r.Text(") x (");
      for (int k = 0; k < 3; ++k) r.I(P.INT_HKL2[n][k], 4);
      r.Text(") : ").X(2).F(P.INT_X[n], 16, 6).F(P.INT_Y[n], 16, 6);
      out.Write(r);
    }
    out.Empty();
  }
  out.Empty();
  out.Empty();
}

}  // namespace

void READ_PATTERN_INTERSECTIONS(fio::FreeFormatReader& in, SolverWork& w, fio::RecordWriter* report) {
  for (PatternData& P : w.pat) {
    P.NLINES_IDX = 0;
    P.LINES_LEFT_OUT = 0;
    P.NINTS = 0;
  }
  for (int p = 1; p <= w.NPAT; ++p) {
    PatternData& P = w.pat[p - 1];
    const int lines = ReadPatternHead(in, w, p);
    // Must precede the pair loop, whose margin and bounds tests compare PAT_SIZE with detector
    // lengths.
    P.PAT_SIZE[0] *= w.PIXEL_SIZE;
    P.PAT_SIZE[1] *= w.PIXEL_SIZE;
    Vec3 axes[kMaxLines];
    ReadKeptLines(in, P, p, lines, w.RECIP, axes);
    const int m = P.NLINES_IDX;

    for (int i = 1; i <= m - 1; ++i)
      for (int j = i + 1; j <= m; ++j) {
        int flags = 0;
        double xy[2][2];
        INTERSECT_LINE_PAIR(axes[i - 1], axes[j - 1], P, flags, xy);
        if (P.NINTS >= kMaxIntersections) continue;  // the cap is silent
        if (flags & 1) StoreCrossing(P, i, j, P.HKL, xy[0]);
        // The cap is tested again because crossing 1 may just have taken the last slot.
        if ((flags & 2) && P.NINTS < kMaxIntersections) StoreCrossing(P, i, j, P.HKL, xy[1]);
      }
  }
  if (report != nullptr) WriteListing(w, *report);
}

}  // namespace mirvo::solver
