// Pattern bitmaps: the pixel buffer of grey values read from a bitmap file, the picture loaded
// for display, and the format check of a loaded picture.
//
// Conventions.
// - Pixels are addressed (x, y), 0-based, x = column from the left, y = row from the top: the
//   canvas pixel (x, y). PixelBuffer holds the file's grey values 0 ... 255 top row first.
// - Grey values: an 8-bit file gives its stored palette index (the colour table is not applied);
//   a 24-bit file gives the mean of the three colour bytes, rounded to the nearest integer.
// - Files are decoded through QImage (QtGui only), so row padding, the pixel-data offset,
//   top-down files and RLE compression are honoured. Sizes are checked before anything is
//   allocated: at most 16384 pixels a side and 67,108,864 pixels in all.
// - A file is read whole through the one reader of whole files (common/whole_file.h), and the
//   decoder reads those bytes, never the path: what is not a regular file, or is longer than
//   kMaxPictureFileBytes, is refused unread.
// - Nothing is shown here: the operations return the messages in the order the user is to see
//   them (see workspace_messages.h); a message with an empty text is a beep alone.
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/capacities.h"
#include "workspace/workspace_messages.h"

namespace mirvo {

class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(std::int32_t Width, std::int32_t Height);  // all zeros
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool Empty() const { return values_.empty(); }
  std::int16_t At(std::int32_t x, std::int32_t y) const { return values_[Index(x, y)]; }
  void Set(std::int32_t x, std::int32_t y, std::int16_t Grey) { values_[Index(x, y)] = Grey; }
  bool operator==(const PixelBuffer&) const = default;

 private:
  std::size_t Index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::int16_t> values_;
};

// The bitmap description of a loaded picture that the format check uses.
struct PictureDescription {
  std::int32_t Width = 0;         // pixels
  std::int32_t Height = 0;        // pixels
  std::int32_t BitsPerPixel = 0;  // of the file: 8, 24 or another depth
  bool FirstPixelGrey = false;    // the bottom-left pixel has three equal colour bytes
};

// States of the pattern window's "C" (colour) and "I" (inversion) buttons after a load.
struct PatternButtons {
  bool ColorVisible = false;
  bool ColorEnabled = false;
  std::optional<std::string> ColorCaption = "C";  // none: keep the caption
  std::string InversionCaption = "I";
  bool InversionEnabled = true;
  bool operator==(const PatternButtons&) const = default;
};

// The longest picture file read: the largest picture accepted (kMaxPatternPixels) stored
// uncompressed at the deepest pixels the toolkit's formats hold (8 bytes, 16 bits a channel with
// alpha; a bitmap takes at most 4), plus 16 MiB for headers, colour tables, row padding and
// metadata.
inline constexpr std::uint64_t kMaxPictureFileBytes = 8 * static_cast<std::uint64_t>(kMaxPatternPixels) + (16 << 20);

// The picture for the canvas, loaded by the toolkit's loader (any format it reads, told by the
// content).
struct PictureLoad {
  bool Ok = false;
  QImage Picture;
  PictureDescription Description;
  // On failure: "Error " + n + " opening file '" + Path + "'" CR LF + description (53 the file
  // is missing, or refused: "The file is a named pipe (FIFO), not a regular file." and the other
  // refusals of common/whole_file.h; 481 it holds no picture that can be read: "Invalid picture", also
  // for a bitmap header whose sides and bit count give more bytes than 64 bits count, or a
  // description of a picture too large), "MirvoCalc warning!".
  std::optional<WorkspaceMessage> Failure;
};
// NotFound is the description of error 53: kFileNotFound, or one that also names the other
// folders the picture was looked for in.
inline constexpr char kFileNotFound[] = "File not found";
PictureLoad LoadPicture(const std::string& Path, const std::string& NotFound = kFileNotFound);

// True when the picture has 24 bits per pixel.
bool IsPicture24Bit(const PictureDescription& Picture);

struct FormatCheck {
  std::int32_t PatternBitDepth = 0;
  std::optional<std::array<std::int32_t, 2>> PatternSize;  // (W, H); none: leave it unchanged
  std::vector<WorkspaceMessage> Messages;
  std::optional<PatternButtons> Buttons;  // none: leave them unchanged
};
// 8 bits: PatternSize (W, H), a beep when a side is below 512, "C" hidden. 24 bits: PatternSize
// (W, H), "C" shown and captioned "C" with "I" enabled for a grey first pixel, "G" with "I"
// disabled otherwise. Any other depth: "Error: The picture must be an 8 bit bitmap.".
FormatCheck CheckPictureFormat(const PictureDescription& Picture);

struct PixelRead {
  enum class Status {
    Read,              // Pixels hold the grey values
    UnsupportedDepth,  // Pixels are zeros at the picture's size
    NotBitmap,         // keep the previous buffer
    Unreadable,        // keep the previous buffer
  };
  Status Result = Status::Unreadable;
  PixelBuffer Pixels;
  std::int32_t PatternBitDepth = 0;  // from the file header (Read, UnsupportedDepth)
  std::vector<WorkspaceMessage> Messages;
  std::optional<PatternButtons> Buttons;
  // True when Pixels and PatternBitDepth replace the previous pattern's.
  bool Replaces() const { return Result == Status::Read || Result == Status::UnsupportedDepth; }
};
// Reads the grey values of a bitmap file. Not starting with "BM": "Error: This is not a bitmap
// file!" (no beep). Then, as warnings: a side below 512 pixels, a width not divisible by 4 (both
// with the exact texts of the pattern window). A depth other than 8 or 24 bits: "Error: The
// diffraction pattern must be an 8-bit bitmap.". A file that cannot be decoded (truncated,
// damaged, too large, or a header no picture has, "Invalid picture" as LoadPicture says), or that
// is refused unread as LoadPicture refuses it: one "Error reading file" message and nothing
// replaced.
PixelRead ReadBitmapPixels(const std::string& Path);

}  // namespace mirvo
