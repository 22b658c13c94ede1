#include "workspace/pattern_bitmap.h"

#include <QImageReader>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace mirvo {
namespace {

constexpr const char* kNotBitmap = "Error: This is not a bitmap file!";
constexpr const char* kPictureDepth = "Error: The picture must be an 8 bit bitmap.";
constexpr const char* kPatternDepth = "Error: The diffraction pattern must be an 8-bit bitmap.";

// The part of a bitmap file header the pixel reader uses: the signature and the bits per pixel.
struct FileHeader {
  bool Opened = false;
  bool Bitmap = false;  // begins with "BM"
  bool Complete = false;
  std::int32_t BitsPerPixel = 0;
  // For an uncompressed file with a full information header: the bytes its pixel rows need
  // (pixel-data offset plus padded rows), and the file's length.
  std::int64_t PixelEnd = 0;
  std::int64_t FileLength = 0;
};

std::uint32_t Little(const unsigned char* b, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

FileHeader ReadHeader(const std::string& path) {
  FileHeader header;
  std::ifstream in(path, std::ios::binary);
  if (!in) return header;
  header.Opened = true;
  unsigned char b[54] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  const std::streamsize got = in.gcount();
  header.Bitmap = got >= 2 && b[0] == 'B' && b[1] == 'M';
  if (!header.Bitmap || got < 26) return header;
  // An OS/2 core header (12 bytes) keeps the bit count at offset 24, all others at 28.
  const std::uint32_t infoSize = Little(b + 14, 4);
  if (infoSize == 12) {
    header.BitsPerPixel = static_cast<std::int32_t>(Little(b + 24, 2));
    header.Complete = true;
  } else if (got >= 30) {
    header.BitsPerPixel = static_cast<std::int32_t>(Little(b + 28, 2));
    header.Complete = true;
  }
  if (header.Complete && infoSize >= 40 && got >= 34 && Little(b + 30, 4) == 0) {
    const std::int64_t width = static_cast<std::int32_t>(Little(b + 18, 4));
    const std::int64_t height = static_cast<std::int32_t>(Little(b + 22, 4));
    const std::int64_t rowBytes = (std::llabs(width) * header.BitsPerPixel + 31) / 32 * 4;
    header.PixelEnd = static_cast<std::int64_t>(Little(b + 10, 4)) + rowBytes * std::llabs(height);
    in.clear();
    in.seekg(0, std::ios::end);
    header.FileLength = static_cast<std::int64_t>(in.tellg());
  }
  return header;
}

std::string Decimal(std::int64_t n) { return std::to_string(n); }

// The size a reader reports before decoding; a top-down bitmap reports its height negative.
QSize ReportedSize(QImageReader& reader) {
  const QSize size = reader.size();
  const auto magnitude = [](int v) { return v == std::numeric_limits<int>::min() ? -1 : std::abs(v); };
  return QSize(magnitude(size.width()), magnitude(size.height()));
}

// Checks the size a reader reports before anything of that size is allocated; empty when fine.
std::string SizeProblem(const QSize& size) {
  if (!size.isValid() || size.width() < 1 || size.height() < 1) return "The file does not give a valid picture size.";
  const std::int64_t pixels = static_cast<std::int64_t>(size.width()) * size.height();
  if (size.width() > kMaxPatternSide || size.height() > kMaxPatternSide || pixels > kMaxPatternPixels)
    return "The picture is " + Decimal(size.width()) + " x " + Decimal(size.height()) +
           " pixels; at most 16384 pixels a side and 67108864 pixels in all can be read.";
  return std::string();
}

// Lets the decoder allocate a picture of this size (the toolkit's default limit is lower than
// the largest pattern accepted here); the limit is only ever raised.
void AllowAllocation(const QSize& size) {
  const std::int64_t megabytes = static_cast<std::int64_t>(size.width()) * size.height() * 4 / (1 << 20) + 1;
  if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < megabytes)
    QImageReader::setAllocationLimit(static_cast<int>(megabytes));
}

PatternButtons ButtonsAfterPixels(bool picture24Bit) {
  PatternButtons buttons;
  buttons.ColorVisible = picture24Bit;
  buttons.ColorEnabled = picture24Bit;
  // A 24-bit picture keeps the caption the format check gave it ("C" grey, "G" coloured).
  if (picture24Bit) buttons.ColorCaption.reset();
  buttons.InversionCaption = "I";
  buttons.InversionEnabled = true;
  return buttons;
}

}  // namespace

PixelBuffer::PixelBuffer(std::int32_t Width, std::int32_t Height)
    : width_(Width), height_(Height), values_(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0) {}

bool IsPicture24Bit(const PictureDescription& Picture) { return Picture.BitsPerPixel == 24; }

PictureLoad LoadPicture(const std::string& Path, const std::string& NotFound) {
  PictureLoad load;
  const auto fail = [&](int number, const std::string& description) {
    load.Failure = WorkspaceMessage{"Error " + Decimal(number) + " opening file '" + Path + "'\r\n" + description,
                                    kWarningTitle, true};
    return load;
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Path, ec)) return fail(53, NotFound);
  QImageReader reader(QString::fromStdString(Path));
  const QSize size = ReportedSize(reader);
  if (!size.isValid()) return fail(481, "Invalid picture");
  if (const std::string problem = SizeProblem(size); !problem.empty()) return fail(481, problem);
  AllowAllocation(size);
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return fail(481, "Invalid picture");

  PictureDescription& d = load.Description;
  d.Width = picture.width();
  d.Height = picture.height();
  const FileHeader header = ReadHeader(Path);
  if (header.Bitmap && header.Complete) {
    d.BitsPerPixel = header.BitsPerPixel;
  } else if (picture.format() == QImage::Format_Indexed8) {
    d.BitsPerPixel = 8;
  } else {
    d.BitsPerPixel = picture.hasAlphaChannel() ? picture.depth() : 24;
  }
  const QRgb first = picture.pixel(0, picture.height() - 1);
  d.FirstPixelGrey = qRed(first) == qGreen(first) && qGreen(first) == qBlue(first);
  load.Picture = std::move(picture);
  load.Ok = true;
  return load;
}

FormatCheck CheckPictureFormat(const PictureDescription& Picture) {
  FormatCheck check;
  check.PatternBitDepth = Picture.BitsPerPixel;
  if (Picture.BitsPerPixel == 8) {
    check.PatternSize = std::array<std::int32_t, 2>{Picture.Width, Picture.Height};
    if (Picture.Width < 512 || Picture.Height < 512) check.Messages.push_back({"", "", true});
    PatternButtons buttons;  // "C" hidden and disabled, "I" enabled
    check.Buttons = buttons;
  } else if (Picture.BitsPerPixel == 24) {
    check.PatternSize = std::array<std::int32_t, 2>{Picture.Width, Picture.Height};
    PatternButtons buttons;
    buttons.ColorVisible = true;
    buttons.ColorEnabled = true;
    buttons.ColorCaption = Picture.FirstPixelGrey ? "C" : "G";
    buttons.InversionEnabled = Picture.FirstPixelGrey;
    check.Buttons = buttons;
  } else {
    check.Messages.push_back({kPictureDepth, "", true});
  }
  return check;
}

PixelRead ReadBitmapPixels(const std::string& Path) {
  PixelRead read;
  const auto unreadable = [&](const std::string& reason) {
    read.Result = PixelRead::Status::Unreadable;
    read.Messages = {ReadFailureMessage(Path, reason)};
    return read;
  };
  const FileHeader header = ReadHeader(Path);
  if (!header.Opened) return unreadable("The file cannot be opened.");
  if (!header.Bitmap) {
    read.Result = PixelRead::Status::NotBitmap;
    read.Messages = {{kNotBitmap, kWarningTitle, false}};
    return read;
  }
  if (!header.Complete) return unreadable("The bitmap header is incomplete.");
  if (header.FileLength < header.PixelEnd)
    return unreadable("The file is shorter than its pixel data (" + Decimal(header.FileLength) + " of " +
                      Decimal(header.PixelEnd) + " bytes).");

  QImageReader reader(QString::fromStdString(Path), "bmp");
  const QSize size = ReportedSize(reader);
  if (const std::string problem = SizeProblem(size); !problem.empty()) return unreadable(problem);
  const std::int32_t W = size.width(), H = size.height();
  const int bits = header.BitsPerPixel;

  QImage picture;
  if (bits == 8 || bits == 24) {
    AllowAllocation(size);
    if (!reader.read(&picture) || picture.isNull() || picture.width() != W || picture.height() != H)
      return unreadable("The pixel data cannot be read: " + reader.errorString().toStdString() + ".");
    if (bits == 8 && picture.format() != QImage::Format_Indexed8)
      return unreadable("The 8-bit bitmap holds no palette indices.");
  }

  if (W < 512 || H < 512)
    read.Messages.push_back(
        {"Error: \r\nThe image size must be at least 512 pixels in each "
         "direction.\r\nThey are " +
             Decimal(W) + " and " + Decimal(H) +
             ", i.e., the above condition is not satisfied.\r\nOpen a pattern "
             "with proper dimensions or exit the program.",
         kWarningTitle, true});
  if (W % 4 != 0)
    read.Messages.push_back({"Error: \r\nThe image width [in pixels] must be divisible by 4.\r\nIt is " + Decimal(W) +
                                 ", i.e., the above condition is not satisfied.\r\nOpen a pattern "
                                 "with proper dimensions or exit the program.",
                             kWarningTitle, true});
  read.PatternBitDepth = bits;
  read.Pixels = PixelBuffer(W, H);

  if (bits == 8) {
    for (std::int32_t y = 0; y < H; ++y) {
      const uchar* row = picture.constScanLine(y);
      for (std::int32_t x = 0; x < W; ++x) read.Pixels.Set(x, y, row[x]);
    }
    read.Buttons = ButtonsAfterPixels(false);
  } else if (bits == 24) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (std::int32_t y = 0; y < H; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (std::int32_t x = 0; x < W; ++x) {
        const int sum = qRed(row[x]) + qGreen(row[x]) + qBlue(row[x]);
        read.Pixels.Set(x, y, static_cast<std::int16_t>((sum + 1) / 3));  // never a tie
      }
    }
    read.Buttons = ButtonsAfterPixels(true);
  } else {
    read.Result = PixelRead::Status::UnsupportedDepth;
    read.Messages.push_back({kPatternDepth, kWarningTitle, true});
    return read;
  }
  read.Result = PixelRead::Status::Read;
  return read;
}

}  // namespace mirvo
