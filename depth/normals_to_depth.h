#pragma once

#include <cstdint>

#include "depth/depth_precision.h"
#include "depth/normal_decoding.h"
#include "depth/pyramid.h"
#include "support/failure_reason.h"

// Decodes the normals of a square, power-of-two, four-component buffer, solves
// for the surface they describe with `smoothsteps` sweeps per visit of a grid
// level, and writes its depth byte into depthChannel (image/image.h) of every
// pixel, the normals read as `decoding` says (its invertflags: 1 inverts red
// (X), 2 green (Y), 4 the written depth).
// detilt: the plane that fits the solution best is taken out of it before the
// bytes are formed (see depth/tilt_removal.h).
// precision, when given, takes 16-bit samples in and gives the depth at 16
// bits out.
// Fails, with the pixels unchanged, when the buffer is not four-component,
// square and a power of two a side (unsupportedBuffer), or when a working
// buffer cannot be allocated (outOfMemory).
// The solve runs on `solver`'s pyramids, which keep level 0 of the solution
// afterwards; a caller that converts many images keeps one solver for all of
// them, so that their memory is reused.
Status normalsToDepth(PoissonSolver& solver, uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                      const NormalDecoding& decoding, int32_t smoothsteps, bool detilt = false,
                      DepthPrecision* precision = nullptr);
// The same with a solver of its own.
Status normalsToDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                      const NormalDecoding& decoding, int32_t smoothsteps, bool detilt = false,
                      DepthPrecision* precision = nullptr);
