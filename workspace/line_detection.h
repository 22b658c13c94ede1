// Line detection through the cone-detection program: the list of distinct cone half-angles of
// the current crystal, the detection input "Harbel.dat" and the reading of the detected cones
// "DetermiedCones.res".
//
// Conventions: half-angles in radians; cone vectors in the simulation frame and the scale-1
// form (direction = cone axis, length = twice the cosine of the half-angle), as
// MarkPointsAlongCone takes them; grey values as the pixel buffer holds them, (x, y) 0-based
// from the top-left pixel.
//
// "Harbel.dat" is the one exchange file whose numbers follow the user's locale: one value per
// line, CR LF; a number line is a blank (or the minus sign), the number and one blank; reals in
// their shortest plain decimal form with at most 7 significant digits (15 for the double
// constant), no zero before the decimal sign below 1, and the locale's decimal sign.
#pragma once

#include "core/crystal_math.h"
#include "core/reflection_list.h"
#include "workspace/cone_fit.h"
#include "workspace/pattern_bitmap.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo {

inline constexpr char kHarbelInput[] = "Harbel.dat";
inline constexpr char kDetectedCones[] = "DetermiedCones.res";
inline constexpr char kHarbeluxProgram[] = "Harbelux";
inline constexpr int kMaxConeAngles = 20;
// Reflections whose cone is flatter than this (|lambda |g| / 2| above it) are not listed.
inline constexpr double kFlattestCone = 0.997;

// The distinct half-angles acos(lambda |g| / 2) of the reflections of the list, in list order:
// an angle closer than PixelSize / CameraLength to one already kept (compared in single
// precision) is dropped, as is every angle after the 20th. The list is read to its end.
std::vector<float> ListConeAngles(core::ReflectionListReader& List, const core::Mat3& ReciprocalBasis,
                                  double Wavelength, double PixelSize, double CameraLength);

// A real as "Harbel.dat" writes it, without the surrounding blanks: at most Digits significant
// digits, shortest plain form, no leading zero below 1, DecimalSign for the point.
std::string LocaleRealText(double Value, int Digits, char DecimalSign);

struct HarbelInput {
  float Width = 0, Height = 0;  // pattern size in pixels
  float CameraLength = 0;
  float PatternCenterX = 0, PatternCenterY = 0;
  float PixelSize = 0;
  std::vector<float> Angles;  // at most 20
};

// The whole text of "Harbel.dat": the constants, the geometry, the angles, one blank line, then
// the grey values column by column (x outer, y inner, each column from the top row down). The
// loop covers exactly Width x Height values and never reads past the buffer: sizes that differ
// from the buffer's are refused with std::invalid_argument.
std::string HarbelDatText(const HarbelInput& Input, const PixelBuffer& Pixels, char DecimalSign);

// A result file that is missing or not of the stated layout.
class DetectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most cones a result may announce (kDetectedConesMaxBytes holds as many).
inline constexpr int kMaxDetectedCones = 100000;

// The cones of "DetermiedCones.res": the count N, then three numbers per cone, separated by
// blanks, commas or line ends. Throws DetectionError when the file is missing, is refused unread
// (not a regular file, or longer than kDetectedConesMaxBytes), ends early, or holds a negative or
// larger count than kMaxDetectedCones or a cone that is not a finite vector of length at most 2.
std::vector<ConeVector> ReadDetectedCones(const std::string& Path);

}  // namespace mirvo
