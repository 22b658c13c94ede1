// The orientation conversion library Vandrel as the core calls it: Euler angles, beam direction
// and the specimen frame. The core declares the entries it needs; our stand-in
// (outside/vandrel/) implements them.
//
// Every argument is passed by reference; a 3 × 3 matrix is nine doubles with the first index
// varying fastest, element (i, j) (1-based) at (i−1) + 3·(j−1). Euler angles are Bunge angles in
// degrees; the rotation and tilts of the specimen frame are radians. Orientation matrices follow
// EulerToMatrix of common/linalg.h: G takes microscope components to crystal components.
// The lattice basis has the lattice vectors a, b, c as rows (Å).
//
// Frames:
// - Microscope frame: z normal to the screen; the screen's horizontal axis is x and its
//   vertical axis y (the detector lies on the −z side, so the picture shows −x to the right
//   and −y downwards).
// - Specimen frame of (rotation ω, tilt X tX, tilt Y tY): its axes, in microscope components,
//   are the columns of T = R(y, −tY)·R(x, −tX)·R(z, −ω), R being the right-handed rotation. Its
//   third axis T·e3 is the specimen normal TiltsToNormal(tX, tY); ω turns the frame about it.
//   The orientation seen from the specimen frame is G_s = G·T (v_crystal = G_s·v_specimen).
//
// Status outputs: 0 success, 1 the input cannot be converted (outputs unchanged).
#pragma once

#include <cstdint>

extern "C" {

// Beam direction: the direct-lattice indices [u v w] of the crystal direction along the
// microscope z axis, scaled so that the largest magnitude is 1.
void ConvEToZ(const double* phi1, const double* Phi, const double* phi2, const double* basis, double* zone,
              std::int32_t* status);

// Inverse of ConvEToZ: Phi (0 … 180) and phi2 (0 … 360) of an orientation whose beam direction
// is zone; phi1 is not an argument and stays as the caller has it. A zero zone gives status 1.
void ConvZToE(const double* zone, const double* basis, double* Phi, double* phi2, std::int32_t* status);

// Rotates the orientation by angle (degrees) about a screen axis: axis 1 the vertical (y),
// axis 0 the horizontal (x). The crystal turns right-handedly about that microscope axis, so a
// positive angle about the vertical moves the pattern right and one about the horizontal moves it
// up. The angles come back in MatrixToEuler's ranges.
void XYRotat(double* phi1, double* Phi, double* phi2, const double* angle, const std::int32_t* axis,
             std::int32_t* status);

// G_s = G·T(rotation, tiltX, tiltY).
void addMagneticRotAndTilts(const double* rotation, const double* tiltX, const double* tiltY, const double* G,
                            double* Gs);

// G = G_s·Tᵀ(rotation, tiltX, tiltY), the inverse of addMagneticRotAndTilts.
void subtractMagneticRotAndTilts(const double* rotation, const double* tiltX, const double* tiltY, const double* Gs,
                                 double* G);
}
