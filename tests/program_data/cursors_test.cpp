// The generated cursors: 32 x 32 .cur files that Qt loads, with the hotspots of their drawings.
#include "tests/support/test_folder.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Cursor {
  QImage image;
  int hotspotX = -1;
  int hotspotY = -1;
};

// The hotspot lies in the directory entry (offset 6): x and y as 16-bit numbers at 10 and 12.
Cursor Load(const std::string& name) {
  Cursor cursor;
  const std::filesystem::path path = mirvo::test::ProgramDir() / "Icons/Cursors" / name;
  const std::string bytes = mirvo::test::ReadFile(path);
  EXPECT_GE(bytes.size(), 22u);
  if (bytes.size() < 22) return cursor;
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  EXPECT_EQ(u16(0), 0) << name;
  EXPECT_EQ(u16(2), 2) << name << ": not a cursor";
  EXPECT_EQ(u16(4), 1) << name << ": one image";
  cursor.hotspotX = u16(10);
  cursor.hotspotY = u16(12);
  QImageReader reader(QString::fromStdString(path.string()));
  cursor.image = reader.read();
  EXPECT_FALSE(cursor.image.isNull()) << name << ": " << reader.errorString().toStdString();
  cursor.image = cursor.image.convertToFormat(QImage::Format_ARGB32);
  return cursor;
}

bool Opaque(const QImage& image, int x, int y) {
  return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qAlpha(image.pixel(x, y)) == 255;
}

TEST(Cursors, ArrowPointsAtItsHotspot) {
  const Cursor arrow = Load("NORMAL04.cur");
  ASSERT_EQ(arrow.image.size(), QSize(32, 32));
  ASSERT_TRUE(Opaque(arrow.image, arrow.hotspotX, arrow.hotspotY));
  // The tip: nothing of the arrow lies above the hotspot's row or left of its column, and the
  // hotspot is alone in its row.
  int opaque = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (!Opaque(arrow.image, x, y)) continue;
      ++opaque;
      EXPECT_GE(y, arrow.hotspotY);
      EXPECT_GE(x, arrow.hotspotX);
      if (y == arrow.hotspotY) {
        EXPECT_EQ(x, arrow.hotspotX);
      }
    }
  }
  EXPECT_GT(opaque, 60);
  // Translucent pixels would be neither cursor nor background.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int a = qAlpha(arrow.image.pixel(x, y));
      EXPECT_TRUE(a == 0 || a == 255);
    }
  }
}

TEST(Cursors, MoveCrossIsSymmetricAboutItsHotspot) {
  const Cursor move = Load("DRAGMOVE.CUR");
  ASSERT_EQ(move.image.size(), QSize(32, 32));
  const int hx = move.hotspotX;
  const int hy = move.hotspotY;
  ASSERT_TRUE(Opaque(move.image, hx, hy));
  // Four arms: each reaches at least 12 pixels out from the hotspot.
  EXPECT_TRUE(Opaque(move.image, hx + 12, hy));
  EXPECT_TRUE(Opaque(move.image, hx - 12, hy));
  EXPECT_TRUE(Opaque(move.image, hx, hy + 12));
  EXPECT_TRUE(Opaque(move.image, hx, hy - 12));
  // Mirror and diagonal symmetry of the drawing (colour included) about the hotspot.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int mx = 2 * hx - x;
      const int my = 2 * hy - y;
      const int tx = hx + (y - hy);
      const int ty = hy + (x - hx);
      const QRgb here = Opaque(move.image, x, y) ? move.image.pixel(x, y) : 0;
      const auto at = [&](int u, int v) -> QRgb { return Opaque(move.image, u, v) ? move.image.pixel(u, v) : 0; };
      EXPECT_EQ(here, at(mx, y)) << x << "," << y;
      EXPECT_EQ(here, at(x, my)) << x << "," << y;
      EXPECT_EQ(here, at(tx, ty)) << x << "," << y;
    }
  }
}

}  // namespace
