// Texts printed on a picture by the top-left corner of their line (the start-up logo on the
// pattern window's canvas and the About box), and the rule that keeps a text of the logo clear
// of the one printed after it on the same line whatever font the system substitutes.
//
// Coordinates are pixels of the picture, origin top left, y down.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

namespace mirvo {

struct PrintedText {
  QString text;
  QFont font;
  QPoint at;  // the top-left corner of the text's line
};

// Times New Roman (or its metric twins) and MS Sans Serif (or a sans serif) at a point size.
QFont SerifFont(int Points, bool Bold, bool Italic);
QFont SansFont(int Points, bool Bold);

// The pixels the text's glyphs cover when printed as Text says.
QRect InkRect(const PrintedText& Text);

// The left edge for a text in font Next printed after First on the same line: Left, or further
// right where First's glyphs reach it, so that a blank of Next's font stays between them.
int LeftAfter(const PrintedText& First, const QFont& Next, int Left);

// The start-up logo's texts: "MRV" at (70, 410), "Strain" in italic after it at (205, 410) or
// further right, and "Version 1.2" at (340, 480).
std::vector<PrintedText> SplashTexts();
// The About box's texts, in the order they are printed.
std::vector<PrintedText> AboutTexts();

// Prints the text on Painter as its fields say (the painter keeps its pen).
void Print(QPainter& Painter, const PrintedText& Text);

}  // namespace mirvo
