#include "workspace/pattern_bitmap.h"

#include "common/whole_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mirvo {
namespace {

constexpr const char* kNotBitmap = "Error: This is not a bitmap file!";
constexpr const char* kPictureDepth = "Error: The picture must be an 8 bit bitmap.";
constexpr const char* kPatternDepth = "Error: The diffraction pattern must be an 8-bit bitmap.";
// The description of error 481: a file that holds no picture, or a header that no picture has.
constexpr const char* kInvalidPicture = "Invalid picture";

// The part of a bitmap file header the pixel reader uses: the signature and the bits per pixel.
struct FileHeader {
  bool Bitmap = false;  // begins with "BM"
  bool Complete = false;
  std::int32_t BitsPerPixel = 0;
  // False when the sizes the header gives cannot be those of any file: the bytes of its pixel
  // rows do not fit in 64 bits.
  bool Possible = true;
  // For an uncompressed file: the bytes its pixel rows need (pixel-data offset plus padded rows),
  // and the file's length.
  std::int64_t PixelEnd = 0;
  std::int64_t FileLength = 0;
};

std::uint32_t Little(const unsigned char* b, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

FileHeader ReadHeader(const std::string& bytes) {
  FileHeader header;
  unsigned char b[54] = {};
  const std::size_t got = std::min(bytes.size(), sizeof b);
  std::memcpy(b, bytes.data(), got);
  header.Bitmap = got >= 2 && b[0] == 'B' && b[1] == 'M';
  if (!header.Bitmap || got < 26) return header;
  // The decoder reads the Windows layout (32-bit sides, bit count at offset 28, compression) for
  // information headers of 40, 64, 108 and 124 bytes, and the OS/2 core layout (signed 16-bit
  // sides, bit count at offset 24, no compression) for a header of any other size. The fields are
  // taken where it takes them, so that the length checked is that of the picture it decodes.
  const std::uint32_t infoSize = Little(b + 14, 4);
  const bool windows = infoSize == 40 || infoSize == 64 || infoSize == 108 || infoSize == 124;
  if (windows && got < 54) return header;
  std::int64_t width = 0, height = 0;
  bool uncompressed = true;
  if (windows) {
    header.BitsPerPixel = static_cast<std::int32_t>(Little(b + 28, 2));
    width = std::llabs(static_cast<std::int32_t>(Little(b + 18, 4)));
    height = std::llabs(static_cast<std::int32_t>(Little(b + 22, 4)));
    uncompressed = Little(b + 30, 4) == 0;
  } else {
    header.BitsPerPixel = static_cast<std::int32_t>(Little(b + 24, 2));
    width = std::abs(static_cast<std::int16_t>(Little(b + 18, 2)));
    height = std::abs(static_cast<std::int16_t>(Little(b + 20, 2)));
  }
  header.Complete = true;
  if (uncompressed) {
    // Rows are padded to whole 32-bit words. A header may claim any 32-bit sides, bit count and
    // offset, so every step is checked: a size beyond 64 bits is that of no file.
    const std::int64_t offset = Little(b + 10, 4);
    std::int64_t rowBits = 0, rowBytes = 0, pixelBytes = 0;
    header.Possible = !__builtin_mul_overflow(width, header.BitsPerPixel, &rowBits) &&
                      !__builtin_add_overflow(rowBits, 31, &rowBits) &&
                      !__builtin_mul_overflow(rowBits / 32, 4, &rowBytes) &&
                      !__builtin_mul_overflow(rowBytes, height, &pixelBytes) &&
                      !__builtin_add_overflow(pixelBytes, offset, &header.PixelEnd);
    if (!header.Possible) return header;
    header.FileLength = static_cast<std::int64_t>(bytes.size());
  }
  return header;
}

// The bytes of a picture file as a device the decoder reads: nothing but the bytes read here, so
// that no decoder is ever handed a path (a named pipe would block it, a device stream for ever).
class PictureBytes {
 public:
  explicit PictureBytes(const std::string& Bytes)
      : data_(QByteArray::fromRawData(Bytes.data(), static_cast<qsizetype>(Bytes.size()))), buffer_(&data_) {
    buffer_.open(QIODevice::ReadOnly);
  }
  QIODevice* Device() { return &buffer_; }

 private:
  QByteArray data_;
  QBuffer buffer_;
};

std::string Decimal(std::int64_t n) { return std::to_string(n); }

// The size a reader reports before decoding; a top-down bitmap reports its height negative. A
// reader that cannot tell the size reports (-1, -1), which stays an invalid size.
QSize ReportedSize(QImageReader& reader) {
  const QSize size = reader.size();
  if (size.width() < 0) return QSize();
  const int height = size.height();
  return QSize(size.width(), height == std::numeric_limits<int>::min() ? -1 : std::abs(height));
}

// Checks the size a reader reports before anything of that size is allocated; empty when fine.
std::string SizeProblem(const QSize& size) {
  if (!size.isValid() || size.width() < 1 || size.height() < 1) return kInvalidPicture;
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
  std::string bytes;
  try {
    bytes = ReadWholeFile(Path, kMaxPictureFileBytes);
  } catch (const WholeFileError& e) {
    if (e.Why() == WholeFileError::Reason::Missing) return fail(53, NotFound);
    // A file that is there but cannot be opened holds no picture the decoder could read.
    if (!e.Refused()) return fail(481, kInvalidPicture);
    return fail(53, ReadFailureReason(e));
  }
  const FileHeader header = ReadHeader(bytes);
  if (header.Bitmap && !header.Possible) return fail(481, kInvalidPicture);
  // The format is told by the content alone, as the bytes have no name.
  PictureBytes device(bytes);
  QImageReader reader(device.Device());
  const QSize size = ReportedSize(reader);
  if (!size.isValid()) return fail(481, kInvalidPicture);
  if (const std::string problem = SizeProblem(size); !problem.empty()) return fail(481, problem);
  AllowAllocation(size);
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return fail(481, kInvalidPicture);

  PictureDescription& d = load.Description;
  d.Width = picture.width();
  d.Height = picture.height();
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
  std::string bytes;
  try {
    bytes = ReadWholeFile(Path, kMaxPictureFileBytes);
  } catch (const WholeFileError& e) {
    return unreadable(ReadFailureReason(e));
  }
  const FileHeader header = ReadHeader(bytes);
  if (!header.Bitmap) {
    read.Result = PixelRead::Status::NotBitmap;
    read.Messages = {{kNotBitmap, kWarningTitle, false}};
    return read;
  }
  if (!header.Complete) return unreadable("The bitmap header is incomplete.");
  if (!header.Possible) return unreadable(kInvalidPicture);
  // A size or depth no bitmap has is refused as the picture loader refuses it, before the
  // length of the file is compared with the pixel data it claims.
  PictureBytes device(bytes);
  QImageReader reader(device.Device(), "bmp");
  const QSize size = ReportedSize(reader);
  if (const std::string problem = SizeProblem(size); !problem.empty()) return unreadable(problem);
  if (header.FileLength < header.PixelEnd)
    return unreadable("The file is shorter than its pixel data (" + Decimal(header.FileLength) + " of " +
                      Decimal(header.PixelEnd) + " bytes).");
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
