// The orientation calculator window frmOrientationCalculator without its widgets: Bunge angles
// converted between the microscope and the specimen coordinate systems.
//
// Boxes txtOC(0..8) are 0-based as the window's control array: 0–2 phi1, Phi, phi2 in the
// microscope system, 3 tilt X, 4 tilt Y, 5 the magnetic rotation (hidden, always empty), 6–8
// phi1, Phi, phi2 in the specimen system; all in degrees. The specimen frame is that of both
// tilts (addMagneticRotAndTilts with rotation 0), the frame the lattice-parameter calculator and
// the plane-stress preview use. Boxes accept "." and "," as the decimal sign; a box that does not
// hold a number refuses the conversion with a message.
#pragma once

#include "model/platform_services.h"
#include "model/program_state.h"
#include "core/crystal_math.h"

#include <array>
#include <optional>
#include <string>

namespace mirvo::core {

// Specimen-system angles of microscope-system angles and tilts (all degrees), and back.
Vec3 MicroscopeToSpecimenAngles(const Vec3& Euler, double TiltX, double TiltY);
Vec3 SpecimenToMicroscopeAngles(const Vec3& Euler, double TiltX, double TiltY);

inline constexpr const char* kAngleNotNumberMessage =
    "Every angle and tilt box must hold a number: correct the box and convert again.";

class OrientationCalculatorModel {
 public:
  OrientationCalculatorModel(const ProgramState& State, PlatformServices& Services, char DecimalSign = '.');

  void Form_Load();
  void txtOC_Change(int Index, const std::string& Text);
  // ">": microscope → specimen. "<": specimen → microscope.
  void cmdToSCS_Click();
  void cmdToMCS_Click();

  std::array<std::string, 9> Boxes;
  bool FillingBoxes = false;

 private:
  // The angle of a box in degrees; nothing when its text is not a number.
  std::optional<double> AngleFromBox(int Index) const;
  bool ReadBoxes(std::initializer_list<int> indices, std::array<double, 9>& values);

  const ProgramState& state_;
  PlatformServices& services_;
  char decimal_;
};

}  // namespace mirvo::core
