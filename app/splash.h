// The start-up animation's frames, computed without drawing: grey levels, the nine straight
// lines and the seven elliptical arcs of frame k (0..127) on the 512-pixel canvas.
//
// Canvas coordinates are pixels, origin top left, y downwards; arc angles are radians counted
// counter-clockwise on the screen from the positive x axis. Grey levels round half to even.
#pragma once

#include <array>

namespace mirvo {

struct SplashLine {
  double x1, y1, x2, y2;
};

struct SplashArc {
  double cx, cy;  // centre
  double rx, ry;  // half axes: the radius goes to the longer one, the aspect ratio (vertical to
                  // horizontal) gives the other
  double start, end;
};

struct SplashFrame {
  int background;  // g1
  int lines;       // g2, the colour of the straight lines
  int arcs;        // g3, the colour of the arcs
  int text;        // g4, the colour of "MRV" and "Strain"
  std::array<SplashLine, 9> line;
  std::array<SplashArc, 7> arc;
};

constexpr int kSplashFrames = 128;

SplashFrame SplashFrameAt(int k);

}  // namespace mirvo
