#pragma once

#include <cstdint>

#include "depth/grid.h"
#include "depth/packed_field.h"

// Taking a net tilt out of a depth field. A slope field with a net bias (left
// by authoring or by compression) integrates to its surface on a ramp; the
// ramp takes up much of the byte range and hides the relief. Taking the best
// plane out of the solution suits real maps better than taking the mean
// slope out before the solve: the bias is seldom the same all over a map.

// Subtracts from the solution (node (row, column) of the grid holds the value
// of that pixel; width x height pixels, rows bottom first) the plane
// a + b * column + c * row that fits the values of the pixels whose `skipped`
// byte is 0 best in the least-squares sense. Nodes beyond the pixels are left
// as they are. So is everything when those pixels do not fix a plane (fewer
// than three, or all in one line). False, with nothing changed, when the
// memory for the sums cannot be had.
bool removeBestFitPlane(Grid& solution, const uint8_t* skipped, int32_t width, int32_t height);
// The same on a field of its own size, whose values stay in double.
bool removeBestFitPlane(PackedField& solution, const uint8_t* skipped);
