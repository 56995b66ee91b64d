#pragma once

#include <cstdint>

#include "app/depth_pipeline.h"
#include "app/settings.h"
#include "depth/green_convention.h"
#include "depth/normal_decoding.h"
#include "depth/pyramid.h"
#include "depth/surface_fit.h"
#include "depth/tiled_depth.h"
#include "image/height_field.h"
#include "image/image.h"
#include "support/failure_reason.h"

// What became of one map: single images and the normal maps of archives alike.
struct MapResult {
    enum class Outcome {
        converted,     // the depth is in the map (when it has the channels for it)
        sizeNotTaken,  // sides the pipeline does not take (pipelineTakesSize); the map is as it was
        failed,        // status says why; the map is not fit to be written
    };
    Outcome outcome = Outcome::converted;
    Status status;
    // The -liftborder value the next map starts from.
    int32_t liftborderLeft = 0;
    // Whether the map got depth: it has four channels now.
    bool gotDepth = false;
    // Under -heightfile or -heightexr, the depth at 16 bits (and under
    // -heightexr its float heights); null values when they could not be made.
    HeightField heights;
    // The facts the -verbose notes tell, judged before the depth was made.
    GreenConventionHint hint;
    bool repeats = false;  // without -tile: opposite borders match
    MeanSlope meanSlope;   // under -tile: the net slope taken out
    // How the map's normals were read: -invertflags, and what -flatbytes,
    // -holes and -green made of the map.
    NormalDecoding decoding;
    bool greenChosen = false;  // under -green: the hint was sure, and set the green inversion
    double holeShare = 0.0;    // under -holes: the share of the pixels that are holes
    SurfaceFit fit;            // under -verbose: how well the solved surface fits the normals

    bool converted() const { return outcome == Outcome::converted; }
};

// Converts a loaded map with the option values in force: checks its size,
// judges what -verbose tells of it, and runs the depth pipeline (see
// runDepthPipeline, which also says what `turn` is). A map with fewer than
// four channels after the pipeline's alpha step passes through unchanged.
// alphaMayMarkHoles: the map is a PNG, whose alpha, where it holds only 0
// and 255, marks holes under -holes. exactZeroByte: the byte that stands for
// an exact zero component in the map's format (a signed DDS's), which
// -flatbytes takes as it is instead of searching; -1 for none.
MapResult convertMap(Image& map, const Settings& values, PoissonSolver& solver, LiftborderTurn* turn = nullptr,
                     bool alphaMayMarkHoles = false, int32_t exactZeroByte = -1);

// Why the map failed, in the words of a -verbose note; the map is the one the result is of.
std::string describeMapFailure(const Image& map, const MapResult& result);

// Prints the -verbose notes on a converted map (none without -verbose, or
// when it got no depth): the green convention, the slope taken out or the
// exact solver, the borders that repeat, what the decoding options found, and
// the fit.
void printMapNotes(const char* path, const Settings& values, const MapResult& result);
