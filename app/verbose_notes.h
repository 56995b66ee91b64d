#pragma once

#include <cstdint>
#include <string>

#include "depth/green_convention.h"
#include "depth/map_survey.h"
#include "depth/surface_fit.h"
#include "depth/tiled_depth.h"
#include "support/failure_reason.h"

// The words of the lines that -verbose adds on standard error: why a file
// failed, why an archive entry was passed over, and the green-convention hint.

// A recorded reason in plain words, the system's own words included.
std::string describeFailure(const FailureReason& reason);

// "not a power of two on each side: W x H", and the options that take such a map.
std::string describeSize(int32_t width, int32_t height);

// "a normal map needs three or four channels; this one has N".
std::string describeChannels(int32_t components);

// Under -tile: the net slope taken out of a map.
std::string describeMeanSlope(const MeanSlope& slope);

// Under -exact: the solver the map was solved with.
std::string describeExactSolve();

// For a map converted without -tile whose opposite borders match.
std::string describeRepeatingBorders();

// What a written height file's values span: "height range R pixels ...".
std::string describeHeightRange(float range);

// Which way the green channel points and which -invertflags value reads the
// map, given the value in force (its red and output bits are kept).
std::string describeGreenHint(const GreenConventionHint& hint, int32_t invertflags);

// Under -flatbytes: the stored values found for a zero component.
std::string describeZeroValues(const ZeroValues& zero, bool wide);

// Under -holes: the share of the pixels that are holes, and whether alpha 0 counted.
std::string describeHoles(double share, bool alphaMask);

// Under -green 1: the direction used and why, with the -invertflags value it gave.
std::string describeGreenChoice(const GreenConventionHint& hint, int32_t invertflags);

// How well the solved surface fits the map: the mean angle between their
// normals, and the share of the slope field that no surface has.
std::string describeFitAngle(const SurfaceFit& fit);
std::string describeFitShare(const SurfaceFit& fit);
