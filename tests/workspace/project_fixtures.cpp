/*
 * Builds ready-made Project values by assigning fields one after another, with no input but the
 * folder name. One function gives a plain four-atom cell, the other a project packed with awkward
 * numbers. RichProject takes its scalar settings from SetRichSettings, and its saved pattern data
 * relies on the pixel size set there. Fields not assigned keep the defaults of Project.
 */
#include "tests/workspace/project_fixtures.h"

namespace mirvo::test {

Project StartValuesProject() {
  Project p;
  for (int i = 0; i < 3; ++i) p.LatticeBasis[i][i] = 3.62;
  p.ElementCount = 1;
  p.ElementNumbers[0] = 62;
  p.AtomCount[0] = 4;
  p.AtomXYZ[0][1] = {0, 0.5f, 0.5f};
  p.AtomXYZ[0][2] = {0.5f, 0, 0.5f};
  p.AtomXYZ[0][3] = {0.5f, 0.5f, 0};
  // Fills the slots of unused elements and atoms too, not just the four atoms counted above.
  for (auto& element : p.Occupancy) element.fill(1.0f);
  p.LaueGroup = 1;
  // Cubic symmetry: 166000 on the upper diagonal, 64000 beside it and 79600 on the lower diagonal.
  // The remaining components keep their defaults.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) p.StiffnessTensor[i][j] = i == j ? 166000 : 64000;
    p.StiffnessTensor[i + 3][i + 3] = 79600;
  }
  p.MaxMillerIndex = 4;
  p.MinIntensityRatio = 0.2f;
  p.NumberOfReflections = 40;
  p.PixelSize = 0.048;
  p.MaxDetectedLines = 0;
  p.GerigKlein = 0;
  p.IndexingStrategy = 2;
  p.IndexingP1 = 3.0f;
  p.IndexingP2 = 3.0f;
  p.DiskSize = 2;
  p.ColorDetected = 255;
  p.ColorSimulated = 128;
  p.ColorMarking = 64;
  p.BeepOn = true;
  return p;
}

void SetRichSettings(Project& p) {
  p.LaueGroup = 11;
  p.MaxMillerIndex = 999;
  p.MinIntensityRatio = 0.000001f;
  p.NumberOfReflections = 256;
  p.PixelSize = 0.0125;
  p.MaxDetectedLines = 100;
  p.GerigKlein = -1;
  p.IndexingStrategy = 3;
  p.IndexingP1 = 0.1f;
  p.IndexingP2 = 10.0f;
  p.DiskSize = 5;
  p.ColorDetected = 16777215;
  p.ColorSimulated = 0;
  p.ColorMarking = 65280;
  p.BeepOn = false;
}

Project RichProject(const std::string& Folder) {
  Project p;
  p.LatticeBasis = {{{12.5, -0.25, 0.0}, {1.0 / 3.0, 4.05, -7.125}, {0.0, 0.0, 25.75}}};
  p.ElementCount = 3;
  p.ElementNumbers = {62, 1, 211};
  p.AtomCount = {2, 1, 3};
  p.AtomXYZ[0][0] = {0, 0, 0};
  p.AtomXYZ[0][1] = {0.5f, 0.5f, 0.5f};
  p.Occupancy[0][0] = 1.0f;
  p.Occupancy[0][1] = 0.25f;
  p.AtomXYZ[1][0] = {0.125f, -0.375f, 1.0f / 3.0f};
  p.Occupancy[1][0] = 0.0f;
  p.AtomXYZ[2][0] = {0.1f, 0.2f, 0.3f};
  p.AtomXYZ[2][1] = {0.7f, 0.9999999f, 0.0f};
  p.AtomXYZ[2][2] = {-0.5f, 12.0f, 0.33333334f};
  p.Occupancy[2] = {0.5f, 0.75f, 1.0f};
  // The matrix is symmetric, since i + j is. The diagonal runs from 250 to 255, and the other
  // entries cycle through -1.5, -0.5 and 0.5.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) p.StiffnessTensor[i][j] = i == j ? 250.0 + i : (i + j) % 3 - 1.5;
  SetRichSettings(p);
  // The folder takes entry 0, so each file's index equals its CpPatternNumber below.
  p.PatternList = {Folder, "first pattern.bmp", "second.bmp"};

  CurrentPattern second;
  second.CpFileName = "second.bmp";
  second.CpPatternNumber = 2;
  second.CpWavelength = 1.54061;
  second.CpCameraLength = 21.77;
  second.CpPatternCenter1 = -0.375;
  second.CpPatternCenter2 = 0.0;
  second.CpEulerAngle1 = 10.0;
  second.CpEulerAngle2 = 359.9999;
  second.CpEulerAngle3 = -30.5;
  second.CpNormal1 = 0.0;
  second.CpNormal2 = -0.17364817766693033;
  second.CpNormal3 = 0.984807753012208;
  second.CpPatternSize1 = 2048;  // reaches 12.8 from the centre each way: every point lies on it
  second.CpPatternSize2 = 2048;
  second.CpNumberOfLines = 2;
  p.SavedPatterns.push_back(second);
  // The key 2 and the two lines must agree with CpPatternNumber and CpNumberOfLines above. The
  // -0.5 * 0.0125 is half a pixel at the PixelSize from SetRichSettings.
  p.SavedLineData.Lines(2) = {
      SavedLine{{-1, 1, -1}, {{0.0, 0.0}, {-2.112, 11.5}, {12.288, -0.048}}},
      SavedLine{{0, 0, 0}, {{-0.5 * 0.0125, 3.0}, {1e-5, -1e-5}, {-10.0, 0.0}}},
  };

  CurrentPattern first;
  first.CpFileName = "first pattern.bmp";
  first.CpPatternNumber = 1;
  first.CpWavelength = 0.7093;
  first.CpCameraLength = 150.25;
  first.CpPatternCenter1 = 1.5;
  first.CpPatternCenter2 = -2.25;
  first.CpEulerAngle1 = 0;
  first.CpEulerAngle2 = 45;
  first.CpEulerAngle3 = 90;
  first.CpNormal1 = 0;
  first.CpNormal2 = 0;
  first.CpNormal3 = 1;
  first.CpPatternSize1 = 513;
  first.CpPatternSize2 = 600;
  first.CpNumberOfLines = 0;
  p.SavedPatterns.push_back(first);
  return p;
}

}  // namespace mirvo::test
