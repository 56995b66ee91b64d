#pragma once

#include <cstdint>

#include "app/liftborder_hand_off.h"
#include "app/settings.h"
#include "depth/normal_decoding.h"
#include "depth/pyramid.h"
#include "depth/surface_fit.h"
#include "depth/tiled_depth.h"
#include "image/codec_limits.h"
#include "image/height_field.h"
#include "image/image.h"
#include "image/image_size_peek.h"
#include "support/failure_reason.h"

// The largest square side the pipeline takes on.
constexpr int32_t maximumDepthSide = static_cast<int32_t>(largestDepthSide.value);

// Whether the pipeline takes a map of this size: sides that are powers of
// two, or under -tile, -exact or -anysize any sides.
bool pipelineTakesSize(const Settings& values, int32_t width, int32_t height);

// Whether the solver works on the map padded to a power of two on each side
// (-anysize without -tile or -exact).
bool padsToPowersOfTwo(const Settings& values);

// The side of the square the solver works on: the longer side, or under
// -anysize the power of two at or above it.
int64_t solvedSide(const Settings& values, int32_t width, int32_t height);

// Runs the conversion sequence on a loaded image whose sides the pipeline
// takes (pipelineTakesSize): alpha channel, padding to a square, depth, crop
// back, border lift. Fails when the image could not be converted: a side
// above maximumDepthSide (sideTooLarge, with that limit), or out of memory;
// the image is then not fit to be written. The solve runs on `solver` and the
// calling thread's pool.
// The -liftborder value in force is values.liftborder, or what `turn` gives
// when there is one; *liftborderLeft receives what the lift leaves of it.
// Under -tile the mean slope taken out goes into *meanSlope when given.
// heights, when given, also receives the depth at 16 bits for a height file,
// lifted like the byte; its values stay null when they could not be made
// (out of memory, or a map without the channels for depth), which does not
// fail the image. The normals are read as `decoding` says (its invertflags
// in place of values.invertflags); fit, when given, receives how well the
// solved surface fits them.
Status runDepthPipeline(Image& image, const Settings& values, const NormalDecoding& decoding, PoissonSolver& solver,
                        LiftborderTurn* turn, int32_t* liftborderLeft, MeanSlope* meanSlope = nullptr,
                        HeightField* heights = nullptr, SurfaceFit* fit = nullptr);

// An upper bound of the memory converting a width x height image takes at its
// peak, file buffer and reading included (fileBytes: the file's size).
int64_t conversionPeakBytes(int32_t width, int32_t height, int64_t fileBytes);

// The memory converting a file of that size takes at its peak; unknown sizes
// count as BatchRun::unknownBytes, so that they run alone. paddedToPowersOfTwo:
// the solver works on the sides padded up to powers of two (-anysize).
int64_t peakBytesFor(const PeekedSize& size, bool paddedToPowersOfTwo = false);
