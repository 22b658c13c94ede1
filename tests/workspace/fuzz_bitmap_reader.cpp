// libFuzzer target: a pattern file of arbitrary bytes loaded as the pattern window loads it, the
// picture for display, its format check, then its grey values. Whatever either accepts must be a
// picture of the sizes and depths the workspace can hold, and the two must agree on its size:
// line detection reads the grey values at the picture's size.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "workspace/pattern_bitmap.h"

namespace {

// The readers take a path: every input is written to one file of this process, removed at exit
// (the name outlives every static, so the exit handler may still use it).
const std::string& InputPath() {
  static const std::string* path = [] {
    const auto* name = new std::string(
        (std::filesystem::temp_directory_path() / ("fuzz_bitmap_reader_" + std::to_string(::getpid()) + ".bmp"))
            .string());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(InputPath(), ignored);
    });
    return name;
  }();
  return *path;
}

bool Holdable(std::int32_t width, std::int32_t height) {
  return width >= 1 && height >= 1 && width <= mirvo::kMaxPatternSide && height <= mirvo::kMaxPatternSide &&
         static_cast<std::int64_t>(width) * height <= mirvo::kMaxPatternPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace mirvo;
  {
    std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    if (!out.flush()) std::abort();  // the fuzzer's own file: nothing of the readers
  }

  const PictureLoad load = LoadPicture(InputPath());
  if (load.Ok) {
    if (load.Failure) std::abort();
    const PictureDescription& d = load.Description;
    if (!Holdable(d.Width, d.Height)) std::abort();
    if (load.Picture.width() != d.Width || load.Picture.height() != d.Height) std::abort();
    const FormatCheck check = CheckPictureFormat(d);
    if (check.PatternBitDepth != d.BitsPerPixel) std::abort();
    if (check.PatternSize && ((*check.PatternSize)[0] != d.Width || (*check.PatternSize)[1] != d.Height)) std::abort();
    if (check.PatternSize.has_value() != (d.BitsPerPixel == 8 || d.BitsPerPixel == 24)) std::abort();
  } else if (!load.Failure || load.Failure->Text.rfind("Error ", 0) != 0) {
    std::abort();  // a refused picture says why
  }

  const PixelRead read = ReadBitmapPixels(InputPath());
  switch (read.Result) {
    case PixelRead::Status::Read:
    case PixelRead::Status::UnsupportedDepth: {
      const PixelBuffer& pixels = read.Pixels;
      if (!Holdable(pixels.Width(), pixels.Height())) std::abort();
      const bool depth = read.PatternBitDepth == 8 || read.PatternBitDepth == 24;
      if (depth != (read.Result == PixelRead::Status::Read)) std::abort();
      for (std::int32_t y = 0; y < pixels.Height(); ++y)
        for (std::int32_t x = 0; x < pixels.Width(); ++x) {
          const int grey = pixels.At(x, y);
          if (grey < 0 || grey > 255 || (!depth && grey != 0)) std::abort();
        }
      // The picture shown and the grey values read describe one picture of one size and depth.
      if (load.Ok && (load.Description.Width != pixels.Width() || load.Description.Height != pixels.Height() ||
                      load.Description.BitsPerPixel != read.PatternBitDepth))
        std::abort();
      break;
    }
    case PixelRead::Status::NotBitmap:
    case PixelRead::Status::Unreadable:
      if (read.Messages.size() != 1 || !read.Pixels.Empty()) std::abort();
      break;
  }
  return 0;
}
