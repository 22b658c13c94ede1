/*
 * Builds the fixed lists of placed texts for two pictures and draws a text with a QPainter. Both
 * lists measure their first text through LeftAfter and InkRect before they place the second, so
 * they need a running Qt GUI application. Positions are pixels but font sizes are points, so the
 * measured widths change with the screen and the substituted font.
 */
#include "app/printed_text.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace mirvo {

QFont SerifFont(int Points, bool Bold, bool Italic) {
  QFont font;
  font.setFamilies({"Times New Roman", "Liberation Serif", "DejaVu Serif"});
  font.setPointSize(Points);
  font.setBold(Bold);
  font.setItalic(Italic);
  return font;
}

QFont SansFont(int Points, bool Bold) {
  QFont font;
  font.setFamilies({"MS Sans Serif", "Liberation Sans", "DejaVu Sans"});
  font.setPointSize(Points);
  font.setBold(Bold);
  return font;
}

QRect InkRect(const PrintedText& Text) {
  const QFontMetrics metrics(Text.font);
  // tightBoundingRect counts from the baseline, while Text.at is the top of the line; adding the
  // ascent puts the baseline where Print's top alignment draws it.
  return metrics.tightBoundingRect(Text.text).translated(Text.at + QPoint(0, metrics.ascent()));
}

int LeftAfter(const PrintedText& First, const QFont& Next, int Left) {
  const int gap = QFontMetrics(Next).horizontalAdvance(' ');
  // right() is the last inked column, hence the + 1. With Left 205 and a blank of 12, ink ending
  // at 209 gives 222, while ink ending at 180 gives 193 and Left stays.
  return std::max(Left, InkRect(First).right() + 1 + gap);
}

std::vector<PrintedText> SplashTexts() {
  const PrintedText mrv{"MRV", SerifFont(48, true, false), QPoint(70, 410)};
  const QFont italic = SerifFont(48, true, true);
  return {mrv,
          {"Strain", italic, QPoint(LeftAfter(mrv, italic, 205), 410)},
          {"Version 1.2", SansFont(10, false), QPoint(340, 480)}};
}

std::vector<PrintedText> AboutTexts() {
  const PrintedText mrv{"MRV", SerifFont(28, true, false), QPoint(105, 25)};
  const QFont italic = SerifFont(28, true, true);
  return {
      mrv,
      {"Strain", italic, QPoint(LeftAfter(mrv, italic, 185), 25)},
      {"version 1.2", SerifFont(10, false, false), QPoint(310, 47)},
      {"  A program for determination of elastic strain", SerifFont(14, false, false), QPoint(20, 80)},
      {"from geometry of diffraction lines", SerifFont(14, false, false), QPoint(75, 105)},
      {"in Kossel patterns.", SerifFont(14, false, false), QPoint(130, 130)},
      // Acknowledgement and credit: product data, worded neutrally (no funder is named).
      {"The development of an early version of this program", SerifFont(9, false, false), QPoint(25, 160)},
      {"was supported by a research grant; the authors", SerifFont(9, false, false), QPoint(55, 177)},
      {"gratefully acknowledge the support of the funder.", SerifFont(9, false, false), QPoint(50, 196)},
      {"MirvoCalc team", SerifFont(8, false, false), QPoint(310, 230)},
      {"*", SerifFont(32, true, false), QPoint(190, 212)},
  };
}

void Print(QPainter& Painter, const PrintedText& Text) {
  Painter.setFont(Text.font);
  // The rectangle only supplies the corner and ample room; without a wrap flag the text stays on
  // one line.
  Painter.drawText(QRect(Text.at, QSize(2000, 400)), Qt::AlignLeft | Qt::AlignTop, Text.text);
}

}  // namespace mirvo
