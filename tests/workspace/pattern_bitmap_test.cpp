// Pattern bitmaps: grey values of synthesised 8- and 24-bit files, warnings, refused files.
#include "workspace/pattern_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>

#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

namespace mirvo {
namespace {

using test::WriteFile;

// Writes the low byte first and takes at most four bytes. Le(600, 2) gives 58 02 in hex. A
// negative int becomes its two's complement on the way in, so a height of -513 is stored as FF FD
// FF FF.
std::string Le(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A bitmap file written byte by byte: BITMAPFILEHEADER, an information header, palette, then the
// rows (bottom row first unless TopDown), each padded to a multiple of four bytes. An information
// header of 40, 64, 108 or 124 bytes has the Windows layout (32-bit sides, compression, palette
// entries of four bytes); one of any other size has the OS/2 core layout (16-bit sides, palette
// entries of three bytes when it has 12 bytes), as the toolkit's decoder reads them. Bytes past the
// fields written are zeros.
struct BmpLayout {
  // The tests fill this type by position, so the order of the members matters to them.
  int width, height, bits;
  bool topDown = false;
  // For 4 bits per pixel this is one byte with the value, 0 to 15, in its low half; Bmp packs two
  // of them together.
  std::function<std::string(int x, int y)> pixel;  // the stored bytes of image pixel (x, y)
  // Called only for depths up to 8 bits, so a 24-bit layout may leave it null.
  std::function<std::string(int i)> paletteEntry;  // B, G, R, 0
  std::uint32_t infoSize = 40;
};

// Sizes outside this list are written with 16-bit sides, which includes the odd size 20 as well as
// the true core size 12.
bool WindowsLayout(std::uint32_t infoSize) {
  return infoSize == 40 || infoSize == 64 || infoSize == 108 || infoSize == 124;
}

// Builds the whole file in memory, so that tests can cut it, patch its header or append to it
// before writing. The sizes and offsets that it stores agree with the bytes it produces.
std::string Bmp(const BmpLayout& s) {
  const bool windows = WindowsLayout(s.infoSize);
  // 256 entries for 8 bits, 16 for 4 bits and none for 24 bits, where the pixels carry their
  // colours themselves.
  const int colours = s.bits <= 8 ? (1 << s.bits) : 0;
  const int entryBytes = s.infoSize == 12 ? 3 : 4;
  // Rounds the row up to whole groups of 32 bits. For a width of 511, 8 bits give 512 bytes and 24
  // bits give 1536 bytes, of which 1533 are pixels.
  const int rowBytes = (s.width * s.bits + 31) / 32 * 4;
  // The pixel data follows both headers and the palette. An 8-bit file with the 40-byte header has
  // it at 14 + 40 + 4 * 256 = 1078.
  const std::uint32_t offset = 14 + s.infoSize + entryBytes * colours;
  // A negative height marks rows stored from the top down; the sizes below use the positive
  // s.height.
  const int height = s.topDown ? -s.height : s.height;
  std::string file = "BM" + Le(offset + rowBytes * s.height, 4) + Le(0, 4) + Le(offset, 4);
  std::string info = Le(s.infoSize, 4);
  if (windows)
    info += Le(s.width, 4) + Le(height, 4) + Le(1, 2) + Le(s.bits, 2) + Le(0, 4) + Le(rowBytes * s.height, 4) +
            Le(3780, 4) + Le(3780, 4) + Le(colours, 4) + Le(0, 4);
  else
    info += Le(s.width, 2) + Le(height, 2) + Le(1, 2) + Le(s.bits, 2);
  // Fills the longer headers with zeros up to their stated size. The Windows fields take 40 bytes,
  // so a 124-byte header gets 84 zeros, and a 20-byte core header gets 8 after its 12.
  info.resize(s.infoSize, '\0');
  file += info;
  // Cuts the fourth byte off each entry for the 12-byte header. Writing it there would shift all
  // later entries and the pixels.
  for (int i = 0; i < colours; ++i) file += s.paletteEntry(i).substr(0, entryBytes);
  for (int r = 0; r < s.height; ++r) {
    // r counts the rows as stored and y as seen. Without topDown the first stored row is y =
    // height - 1.
    const int y = s.topDown ? r : s.height - 1 - r;
    std::string row;
    if (s.bits == 4) {
      // Two pixels share a byte, the left one in the high half. With an odd width the last low
      // half is zero, and pixel is not asked for a column outside the picture.
      for (int x = 0; x < s.width; x += 2)
        row += static_cast<char>((s.pixel(x, y)[0] << 4) | (x + 1 < s.width ? s.pixel(x + 1, y)[0] : 0));
    } else {
      for (int x = 0; x < s.width; ++x) row += s.pixel(x, y);
    }
    // Pads the row with zeros. Without this the rows of a picture 511 pixels wide would drift
    // further with each row.
    row.resize(rowBytes, '\0');
    file += row;
  }
  return file;
}

std::string Byte(int v) { return std::string(1, static_cast<char>(v)); }

// One step in x adds 7 and one in y adds 13, so a shifted, swapped or upside-down read gives other
// values. Column 0 holds 0 in row 0, but 243 in row 511.
int Index8(int x, int y) { return (x * 7 + y * 13) % 256; }
// A palette that is not the identity: index i shows a colour unrelated to i.
std::string OddPalette(int i) { return Byte(255 - i) + Byte((i * 3) % 256) + Byte(17) + Byte(0); }

std::array<int, 3> Bgr(int x, int y) {
  // Two fixed pixels pin the rounding of the mean: 61 / 3 = 20.33 gives 20, and 5 / 3 = 1.67 gives
  // 2, where cutting off the fraction would give 1.
  if (y == 0 && x == 0) return {10, 20, 31};
  if (y == 0 && x == 1) return {1, 2, 2};
  return {(x + y) % 256, (2 * x) % 256, (3 * y + 1) % 256};
}

// Tests compare the full text, so these strings must match the program's wording down to the line
// ends.
std::string SizeMessage(int w, int h) {
  return "Error: \r\nThe image size must be at least 512 pixels in each direction.\r\nThey are " + std::to_string(w) +
         " and " + std::to_string(h) +
         ", i.e., the above condition is not satisfied.\r\nOpen a pattern with proper dimensions "
         "or exit the program.";
}
std::string WidthMessage(int w) {
  return "Error: \r\nThe image width [in pixels] must be divisible by 4.\r\nIt is " + std::to_string(w) +
         ", i.e., the above condition is not satisfied.\r\nOpen a pattern with proper dimensions "
         "or exit the program.";
}

struct GreyCase {
  const char* name;
  int width, height, bits;
  bool topDown;
  // The expected warnings in the order in which they are given; empty for a picture that meets
  // both conditions.
  std::vector<std::string> messages;
};
// GoogleTest finds this by argument-dependent lookup and prints the name of the case, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.name; }

class BitmapGreyValues : public test::TempFolderTest, public ::testing::WithParamInterface<GreyCase> {};

// A picture with an unsuitable size is still read in full: the warnings come along with the pixels
// and do not stop the reading.
TEST_P(BitmapGreyValues, AreTheFilesValuesTopRowFirst) {
  const GreyCase& c = GetParam();
  // The pixel function is still null here and must be set before Bmp is called.
  BmpLayout layout{c.width, c.height, c.bits, c.topDown, nullptr, OddPalette};
  if (c.bits == 8)
    layout.pixel = [](int x, int y) { return Byte(Index8(x, y)); };
  else
    layout.pixel = [](int x, int y) {
      const auto b = Bgr(x, y);
      return Byte(b[0]) + Byte(b[1]) + Byte(b[2]);
    };
  WriteFile("p.bmp", Bmp(layout));

  const PixelRead read = ReadBitmapPixels("p.bmp");
  ASSERT_EQ(read.Result, PixelRead::Status::Read) << (read.Messages.empty() ? std::string() : read.Messages[0].Text);
  EXPECT_TRUE(read.Replaces());
  EXPECT_EQ(read.PatternBitDepth, c.bits);
  // Fatal checks, because the loops below index the buffer with the expected sides.
  ASSERT_EQ(read.Pixels.Width(), c.width);
  ASSERT_EQ(read.Pixels.Height(), c.height);
  int wrong = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      int expected = 0;
      if (c.bits == 8) {
        expected = Index8(x, y);  // the index, whatever colour the palette gives it
      } else {
        const auto b = Bgr(x, y);
        // A sum divided by 3 never ends in exactly one half, so the rule for halves plays no part
        // in this expected value.
        expected = static_cast<int>(std::lround((b[0] + b[1] + b[2]) / 3.0));
      }
      // Counts each wrong pixel but reports only the first four, so a wholly wrong picture does
      // not flood the output.
      if (read.Pixels.At(x, y) != expected && ++wrong < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << read.Pixels.At(x, y) << ", expected " << expected;
    }
  EXPECT_EQ(wrong, 0);
  if (c.bits == 24) {
    EXPECT_EQ(read.Pixels.At(0, 0), 20);  // (10, 20, 31)
    EXPECT_EQ(read.Pixels.At(1, 0), 2);   // (1, 2, 2)
  }
  std::vector<std::string> texts;
  for (const WorkspaceMessage& m : read.Messages) {
    texts.push_back(m.Text);
    EXPECT_EQ(m.Title, "MirvoCalc warning!");
    EXPECT_TRUE(m.Beep);
  }
  EXPECT_EQ(texts, c.messages);
  ASSERT_TRUE(read.Buttons.has_value());
  // The colour button is for 24-bit pictures. An 8-bit one hides it but resets its caption,
  // whereas a 24-bit read leaves the caption unset.
  EXPECT_EQ(read.Buttons->ColorVisible, c.bits == 24);
  EXPECT_TRUE(read.Buttons->InversionEnabled);
  EXPECT_EQ(read.Buttons->ColorCaption.has_value(), c.bits == 8);

  // The picture loaded for display describes the same file.
  const PictureLoad load = LoadPicture("p.bmp");
  ASSERT_TRUE(load.Ok);
  EXPECT_EQ(load.Description.Width, c.width);
  EXPECT_EQ(load.Description.Height, c.height);
  EXPECT_EQ(load.Description.BitsPerPixel, c.bits);
  EXPECT_EQ(IsPicture24Bit(load.Description), c.bits == 24);
}

// 510 and 511 fail both conditions, and the size warning comes first. The height of 513 brings no
// warning, since only the width must be divisible by 4. The widths of 510 and 511 also have padded
// rows, which the reader must skip.
INSTANTIATE_TEST_SUITE_P(
    Files, BitmapGreyValues,
    ::testing::Values(GreyCase{"gray8_512", 512, 512, 8, false, {}},
                      GreyCase{"gray8_511", 511, 512, 8, false, {SizeMessage(511, 512), WidthMessage(511)}},
                      GreyCase{"gray8_510x600", 510, 600, 8, false, {SizeMessage(510, 600), WidthMessage(510)}},
                      GreyCase{"gray8_top_down", 512, 513, 8, true, {}}, GreyCase{"rgb24_512", 512, 512, 24, false, {}},
                      GreyCase{"rgb24_511", 511, 514, 24, false, {SizeMessage(511, 514), WidthMessage(511)}}),
    [](const auto& info) { return info.param.name; });

class BitmapFiles : public test::TempFolderTest {};

TEST_F(BitmapFiles, TruncatedFileIsReportedAndReplacesNothing) {
  const std::string whole = Bmp({512, 512, 8, false, [](int x, int y) { return Byte(Index8(x, y)); }, OddPalette});
  // Half the file, all but its last byte, and 40 bytes, which ends inside the 54 bytes of the two
  // headers.
  for (size_t length : {whole.size() / 2, whole.size() - 1, size_t{40}}) {
    WriteFile("cut.bmp", whole.substr(0, length));
    const PixelRead read = ReadBitmapPixels("cut.bmp");
    EXPECT_EQ(read.Result, PixelRead::Status::Unreadable) << length;
    EXPECT_FALSE(read.Replaces());
    ASSERT_EQ(read.Messages.size(), 1u);
    EXPECT_EQ(read.Messages[0].Text.rfind("Error reading file 'cut.bmp'\r\n", 0), 0u);
  }
}

// Information headers of every layout the decoder reads. A whole file gives its grey values; a
// file that ends inside its header, or before the end of its pixel data, is refused, naming both
// lengths, and nothing of it is decoded.
struct HeaderLayoutCase {
  const char* name;
  std::uint32_t infoSize;
  int bits;
};
void PrintTo(const HeaderLayoutCase& c, std::ostream* os) { *os << c.name; }

class HeaderLayouts : public test::TempFolderTest, public ::testing::WithParamInterface<HeaderLayoutCase> {};

TEST_P(HeaderLayouts, GiveTheGreyValuesOfAWholeFileAndRefuseACutOne) {
  const HeaderLayoutCase& c = GetParam();
  // Unequal sides reveal a swap of width and height. Rows of 512 pixels need no padding at either
  // depth, which the size computed further down relies on.
  constexpr int kWidth = 512, kHeight = 513;
  // Grey pixels: the 24-bit grey value and the 8-bit palette index are both Index8.
  const BmpLayout layout{kWidth,
                         kHeight,
                         c.bits,
                         false,
                         [&](int x, int y) {
                           const std::string v = Byte(Index8(x, y));
                           // Three equal bytes have their own value as mean, so both depths share
                           // one expected value.
                           return c.bits == 8 ? v : v + v + v;
                         },
                         OddPalette,
                         c.infoSize};
  const std::string whole = Bmp(layout);
  WriteFile("p.bmp", whole);

  const PixelRead read = ReadBitmapPixels("p.bmp");
  ASSERT_EQ(read.Result, PixelRead::Status::Read) << (read.Messages.empty() ? "" : read.Messages[0].Text);
  EXPECT_EQ(read.PatternBitDepth, c.bits);
  EXPECT_TRUE(read.Messages.empty());
  ASSERT_EQ(read.Pixels.Width(), kWidth);
  ASSERT_EQ(read.Pixels.Height(), kHeight);
  // The first and last rows and columns are among the samples, where a wrong offset or row length
  // shows.
  for (int y : {0, 1, 256, kHeight - 1})
    for (int x : {0, 1, 300, kWidth - 1}) EXPECT_EQ(read.Pixels.At(x, y), Index8(x, y)) << x << ", " << y;
  const PictureLoad load = LoadPicture("p.bmp");
  ASSERT_TRUE(load.Ok);
  EXPECT_EQ(load.Description.Width, kWidth);
  EXPECT_EQ(load.Description.Height, kHeight);
  EXPECT_EQ(load.Description.BitsPerPixel, c.bits);

  // Writes the first length bytes of the file and expects an empty result with a single message.
  // Its ASSERT leaves only the lambda, so the remaining lengths are still tried.
  const auto refused = [&](std::size_t length, const std::string& reason) {
    WriteFile("cut.bmp", whole.substr(0, length));
    const PixelRead cut = ReadBitmapPixels("cut.bmp");
    EXPECT_EQ(cut.Result, PixelRead::Status::Unreadable) << length;
    EXPECT_FALSE(cut.Replaces()) << length;
    EXPECT_TRUE(cut.Pixels.Empty()) << length;
    ASSERT_EQ(cut.Messages.size(), 1u) << length;
    EXPECT_EQ(cut.Messages[0].Text, "Error reading file 'cut.bmp'\r\n" + reason) << length;
  };
  // For 24 bits this is 1536 * 513 = 787968 bytes. Taking it off the whole size leaves the headers
  // and palette with no pixel at all, the shortest file refused for its pixel data and not for its
  // header.
  const std::size_t pixelData = static_cast<std::size_t>(kWidth * c.bits / 8) * kHeight;
  for (std::size_t length : {whole.size() - 1, whole.size() / 2, whole.size() - pixelData})
    refused(length, "The file is shorter than its pixel data (" + std::to_string(length) + " of " +
                        std::to_string(whole.size()) + " bytes).");
  // One byte short of the fields the decoder reads: 40 of a Windows header, 12 of a core one.
  refused(14 + (WindowsLayout(c.infoSize) ? 40 : 12) - 1, "The bitmap header is incomplete.");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HeaderLayouts,
    ::testing::Values(HeaderLayoutCase{"windows_8_bits", 40, 8}, HeaderLayoutCase{"windows_24_bits", 40, 24},
                      HeaderLayoutCase{"os2_v2_8_bits", 64, 8}, HeaderLayoutCase{"windows_v5_24_bits", 124, 24},
                      HeaderLayoutCase{"core_8_bits", 12, 8}, HeaderLayoutCase{"core_24_bits", 12, 24},
                      // A size of no known header: the decoder reads the core layout.
                      HeaderLayoutCase{"size_20_read_as_core_24_bits", 20, 24}),
    [](const auto& info) { return info.param.name; });

TEST_F(BitmapFiles, BytesAfterThePixelDataDoNotShiftTheRows) {
  // The rows must be found by the offset in the header. Counting them back from the end of the
  // file would move them by the 100 extra bytes.
  WriteFile("tail.bmp", Bmp({512, 512, 8, false, [](int x, int y) { return Byte(Index8(x, y)); }, OddPalette}) +
                            std::string(100, '\x5a'));
  const PixelRead read = ReadBitmapPixels("tail.bmp");
  ASSERT_EQ(read.Result, PixelRead::Status::Read);
  for (int y : {0, 1, 255, 511})
    for (int x : {0, 1, 300, 511}) EXPECT_EQ(read.Pixels.At(x, y), Index8(x, y)) << x << ", " << y;
}

TEST_F(BitmapFiles, HugeHeaderSizeIsRefusedBeforeAllocation) {
  std::string file = Bmp({8, 8, 8, false, [](int x, int y) { return Byte(Index8(x, y)); }, OddPalette});
  // The width lies at byte 14 + 4 = 18, after the file header and the size field, and the height
  // at 22. The header then claims 10000000000 bytes of pixels in a file of 1142 bytes.
  file.replace(18, 4, Le(100000, 4));  // width
  file.replace(22, 4, Le(100000, 4));  // height
  WriteFile("huge.bmp", file);
  const PixelRead read = ReadBitmapPixels("huge.bmp");
  EXPECT_EQ(read.Result, PixelRead::Status::Unreadable);
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_FALSE(LoadPicture("huge.bmp").Ok);
}

// Headers no picture has: sides, bit count and pixel offset whose bytes no file can hold, or
// sides and depths no bitmap has. Each is refused before anything is decoded or allocated,
// with the same description for the picture and for its pixels.
struct ImpossibleHeader {
  const char* name;
  std::int64_t width, height;  // as the signed 32-bit fields hold them
  int bits;
  // The value 0 cannot itself be tried as an offset, because it means that the field stays as Bmp
  // wrote it.
  std::uint32_t offset;  // of the pixel data; 0: as written
  bool headerOnly;       // the file ends after its 54-byte header
};
void PrintTo(const ImpossibleHeader& c, std::ostream* os) { *os << c.name; }

class ImpossibleHeaders : public test::TempFolderTest, public ::testing::WithParamInterface<ImpossibleHeader> {};

TEST_P(ImpossibleHeaders, AreAnInvalidPicture) {
  const ImpossibleHeader& c = GetParam();
  std::string file = Bmp({8, 8, 8, false, [](int x, int y) { return Byte(Index8(x, y)); }, OddPalette});
  // Cut before the fields are patched. All of them lie below byte 30, so they still exist in the
  // 54 bytes that remain.
  if (c.headerOnly) file.resize(54);
  // The cast keeps the low 32 bits, so kIntMin is stored as 80000000 in hex, which a signed field
  // reads back as the same negative number.
  file.replace(18, 4, Le(static_cast<std::uint32_t>(c.width), 4));
  file.replace(22, 4, Le(static_cast<std::uint32_t>(c.height), 4));
  // The bit count is a 16-bit field at byte 28, so 65535 is the largest that it can hold.
  file.replace(28, 2, Le(static_cast<std::uint32_t>(c.bits), 2));
  if (c.offset != 0) file.replace(10, 4, Le(c.offset, 4));
  WriteFile("p.bmp", file);

  const PictureLoad load = LoadPicture("p.bmp");
  EXPECT_FALSE(load.Ok);
  ASSERT_TRUE(load.Failure.has_value());
  // The two readers word the opening line differently, but the reason after it must be the same.
  EXPECT_EQ(load.Failure->Text, "Error 481 opening file 'p.bmp'\r\nInvalid picture");
  EXPECT_EQ(load.Failure->Title, "MirvoCalc warning!");

  const PixelRead read = ReadBitmapPixels("p.bmp");
  EXPECT_EQ(read.Result, PixelRead::Status::Unreadable);
  EXPECT_FALSE(read.Replaces());
  EXPECT_TRUE(read.Pixels.Empty());
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_EQ(read.Messages[0].Text, "Error reading file 'p.bmp'\r\nInvalid picture");
}

constexpr std::int64_t kIntMax = 0x7fffffff;
// The suffix is needed: 0x80000000 alone is unsigned, and its negation would stay +2147483648.
constexpr std::int64_t kIntMin = -0x80000000LL;

// In the offset row the widths are chosen around powers of two: 16 bytes * (2^30 + 10000) * (2^29
// - 5000) is 2^63 - 800000000, which still fits a signed 64-bit number. Adding the offset of
// 4294967295 goes past it, so the sum needs its own check besides the product.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImpossibleHeaders,
    ::testing::Values(
        // Row bytes times the height beyond 64 bits.
        ImpossibleHeader{"int_max_sides_65535_bits", kIntMax, kIntMax, 65535, 0, true},
        ImpossibleHeader{"int_max_sides_24_bits", kIntMax, kIntMax, 24, 0, false},
        ImpossibleHeader{"int_min_height_32_bits", kIntMax, kIntMin, 32, 0, false},
        ImpossibleHeader{"int_min_width_65535_bits", kIntMin, 1, 65535, 0, true},
        // The pixel bytes fit in 64 bits, 800000000 below the limit, and the offset takes them beyond.
        ImpossibleHeader{"offset_beyond_the_limit", 1073751824, 536865912, 128, 0xffffffffu, true},
        // Sides and depths no bitmap has.
        ImpossibleHeader{"zero_width", 0, 8, 8, 0, false}, ImpossibleHeader{"zero_height", 8, 0, 8, 0, false},
        ImpossibleHeader{"zero_bits", 8, 8, 0, 0, false}, ImpossibleHeader{"bits_65535", 8, 8, 65535, 0, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(BitmapFiles, PictureThatIsNotABitmapIsShownButNotRead) {
  QImage png(600, 600, QImage::Format_RGB32);
  png.fill(qRgb(40, 40, 40));
  // The format is named, because Qt would otherwise choose it from the .bmp ending and write a
  // real bitmap.
  ASSERT_TRUE(png.save("fake.bmp", "PNG"));
  const PixelRead read = ReadBitmapPixels("fake.bmp");
  EXPECT_EQ(read.Result, PixelRead::Status::NotBitmap);
  EXPECT_FALSE(read.Replaces());
  ASSERT_EQ(read.Messages.size(), 1u);
  // The last member is the beep: unlike the size warnings, this message comes without one.
  EXPECT_EQ(read.Messages[0], (WorkspaceMessage{"Error: This is not a bitmap file!", "MirvoCalc warning!", false}));
  EXPECT_TRUE(LoadPicture("fake.bmp").Ok);
}

TEST_F(BitmapFiles, FourBitPictureGivesBothDepthMessagesAndZeros) {
  WriteFile("four.bmp", Bmp({512, 512, 4, false, [](int x, int y) { return Byte((x + y) % 16); },
                             [](int i) { return Byte(i * 16) + Byte(i * 16) + Byte(i * 16) + Byte(0); }}));
  const PictureLoad load = LoadPicture("four.bmp");
  ASSERT_TRUE(load.Ok);
  const FormatCheck check = CheckPictureFormat(load.Description);
  ASSERT_EQ(check.Messages.size(), 1u);
  EXPECT_EQ(check.Messages[0].Text, "Error: The picture must be an 8 bit bitmap.");
  // An unsupported depth leaves the pattern size unset, so the caller has nothing to take over
  // from this check.
  EXPECT_FALSE(check.PatternSize.has_value());
  const PixelRead read = ReadBitmapPixels("four.bmp");
  EXPECT_EQ(read.Result, PixelRead::Status::UnsupportedDepth);
  // An unsupported depth still replaces the picture, unlike an unreadable file or one that is no
  // bitmap: the result is a buffer of the file's size filled with zeros.
  EXPECT_TRUE(read.Replaces());
  EXPECT_EQ(read.PatternBitDepth, 4);
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_EQ(read.Messages[0].Text, "Error: The diffraction pattern must be an 8-bit bitmap.");
  ASSERT_EQ(read.Pixels.Width(), 512);
  ASSERT_EQ(read.Pixels.Height(), 512);
  EXPECT_EQ(read.Pixels, PixelBuffer(512, 512));
}

TEST_F(BitmapFiles, MissingFileIsAnOpeningError) {
  const PictureLoad load = LoadPicture("absent.bmp");
  EXPECT_FALSE(load.Ok);
  ASSERT_TRUE(load.Failure.has_value());
  EXPECT_EQ(load.Failure->Text, "Error 53 opening file 'absent.bmp'\r\nFile not found");
  // The pixel reader has no separate status for a missing file; it counts as unreadable.
  EXPECT_EQ(ReadBitmapPixels("absent.bmp").Result, PixelRead::Status::Unreadable);
}

TEST_F(BitmapFiles, GreyTestLooksAtTheBottomLeftPixel) {
  const auto bgr = [](bool greyCorner) {
    // Captures the flag by value, since the returned function outlives the call that made it.
    return [greyCorner](int x, int y) {
      // Row 511 is the bottom row, which a bottom-up file stores first. The other pixels are
      // coloured, so a test that looked at any of them would never find grey.
      if (x == 0 && y == 511) return greyCorner ? Byte(90) + Byte(90) + Byte(90) : Byte(1) + Byte(2) + Byte(3);
      return Byte(200) + Byte(10) + Byte(10);
    };
  };
  for (bool grey : {true, false}) {
    // The null palette function is not called, as a 24-bit file has no palette.
    WriteFile("c.bmp", Bmp({512, 512, 24, false, bgr(grey), nullptr}));
    const PictureLoad load = LoadPicture("c.bmp");
    ASSERT_TRUE(load.Ok);
    EXPECT_EQ(load.Description.FirstPixelGrey, grey);
  }
}

struct CheckCase {
  const char* name;
  PictureDescription picture;
  bool sizeSet;
  int messages;
  // Empty when the check should leave the buttons alone, as for a depth of 4 bits.
  std::optional<PatternButtons> buttons;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class FormatChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FormatChecks, SetDepthSizeAndButtons) {
  const CheckCase& c = GetParam();
  const FormatCheck check = CheckPictureFormat(c.picture);
  EXPECT_EQ(check.PatternBitDepth, c.picture.BitsPerPixel);
  EXPECT_EQ(check.PatternSize.has_value(), c.sizeSet);
  if (c.sizeSet) {
    EXPECT_EQ(*check.PatternSize, (std::array<std::int32_t, 2>{c.picture.Width, c.picture.Height}));
  }
  EXPECT_EQ(static_cast<int>(check.Messages.size()), c.messages);
  for (const WorkspaceMessage& m : check.Messages) EXPECT_TRUE(m.Beep);
  // Compares the optionals as a whole, so an unexpected set of buttons fails as well as a wrong or
  // missing one.
  EXPECT_EQ(check.Buttons, c.buttons);
}

PatternButtons Buttons(bool colorShown, const char* caption, bool inversion) {
  PatternButtons b;
  // Shown and enabled go together in all the expected cases, so one argument sets both.
  b.ColorVisible = b.ColorEnabled = colorShown;
  b.ColorCaption = caption;
  b.InversionEnabled = inversion;
  return b;
}

// The 8-bit picture of 510 by 600 gives one message here, while the 24-bit one 511 wide gives
// none. A 24-bit picture whose first pixel is not grey gets the caption G and no inversion; a grey
// one gets C and may be inverted.
INSTANTIATE_TEST_SUITE_P(
    Pictures, FormatChecks,
    ::testing::Values(CheckCase{"gray8", {512, 512, 8, true}, true, 0, Buttons(false, "C", true)},
                      CheckCase{"gray8_small", {510, 600, 8, true}, true, 1, Buttons(false, "C", true)},  // beep only
                      CheckCase{"rgb24_grey", {511, 700, 24, true}, true, 0, Buttons(true, "C", true)},
                      CheckCase{"rgb24_coloured", {512, 512, 24, false}, true, 0, Buttons(true, "G", false)},
                      CheckCase{"depth4", {512, 512, 4, true}, false, 1, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A picture named by the user that is a named pipe, a link to a device, a folder or longer than
// any picture: the loader gives error 53 with the reason, the pixel reader one "Error reading
// file" message, and neither replaces anything.
const test::FileReaderCase kPictureReaders[] = {
    {"LoadPicture", "pattern.bmp", kMaxPictureFileBytes,
     [] {
       const PictureLoad load = LoadPicture("pattern.bmp");
       // An accepted file gives an empty text, so that a refusal can be told from a success by the
       // string alone.
       if (load.Ok) return std::string();
       // rfind with position 0 tests for a prefix only; the reason after "The file " differs from
       // one kind of file to another and is returned with the rest.
       if (!load.Failure || load.Failure->Text.rfind("Error 53 opening file 'pattern.bmp'\r\nThe file ", 0) != 0)
         return std::string("not error 53");
       return load.Failure->Text;
     }},
    {"ReadBitmapPixels", "pattern.bmp", kMaxPictureFileBytes,
     [] {
       const PixelRead read = ReadBitmapPixels("pattern.bmp");
       if (read.Replaces()) return std::string();
       // Besides the status, the reader must leave Buttons unset, so that a refused file changes
       // nothing in the window.
       if (read.Result != PixelRead::Status::Unreadable || read.Messages.size() != 1 || read.Buttons)
         return std::string("not one message, or something replaced");
       return read.Messages[0].Text;
     }},
};

class SpecialPictureFiles : public test::SpecialFileReaders {};

// The base class takes the reader and the kind of file from the parameter; Combine pairs both
// readers with all the kinds in kSpecialFiles.
TEST_P(SpecialPictureFiles, AreRefusedUnread) { ExpectRefused(); }

INSTANTIATE_TEST_SUITE_P(Readers, SpecialPictureFiles,
                         ::testing::Combine(::testing::ValuesIn(kPictureReaders),
                                            ::testing::ValuesIn(test::kSpecialFiles)),
                         test::ReaderAndKindName);

}  // namespace
}  // namespace mirvo
