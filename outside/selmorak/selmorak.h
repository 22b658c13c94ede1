// Orientation consistency library (our stand-in for Selmorak): compares the orientation found
// for the current pattern with a saved pattern of the same crystal taken at another x-tilt.
//
// Every argument is a double passed by reference; angles are degrees. Orientations are Bunge
// angles whose matrix G (EulerToMatrix of core/crystal_math.h) takes microscope components to
// crystal components. A tilt is the specimen's tilt about the microscope x axis, arcsin of the
// second component of the specimen normal (TiltsToNormal(tX, tY) has N_y = sin tX).
//
// The crystal is fixed in the specimen, so its orientation seen from the specimen frame,
// G_s = G·T(ω, tX, tY) with T the specimen frame of the conversion library (outside/vandrel), is the
// same in both patterns. For a change of the x-tilt alone (tY = 0; the magnetic rotation ω drops
// out) this predicts the current orientation from the saved one:
//   G_pred = G_saved·R_x(currentTilt − savedTilt),  R_x the right-handed rotation about x.
// For tY ≠ 0 the prediction is off by up to |ΔtX|·(1 − cos tY); only the x-tilts are passed.
// Of the symmetry-equivalent descriptions S·G_new of the new orientation (S the proper rotations
// of "symmetry.prp" in the current folder, written earlier in the same indexing step), the one
// closest to G_pred is chosen (the converter's MISORIENTATION); the new angles are replaced by its
// Bunge angles and misfit is its misorientation angle from G_pred in degrees. When "symmetry.prp"
// cannot be read, the identity alone is used (Selmorak_LastError says so). Inputs that are not
// finite leave the new angles unchanged and give the misfit 180.
#pragma once

extern "C" {

void get_xtilt_based_orient(double* savedPhi1, double* savedPhi, double* savedPhi2, double* savedTilt, double* newPhi1,
                            double* newPhi, double* newPhi2, double* currentTilt, double* misfit);

// Why the last call used no symmetry or gave no result; empty after a full success.
const char* Selmorak_LastError();
}
