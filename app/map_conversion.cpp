/*
 * Takes one loaded map through judging, decoding and solving, and words the outcome afterwards.
 * The order matters: zero values, holes, the green direction and repeating borders are judged on
 * the stored pixels, because the depth pipeline then works on the same map. What is learnt travels
 * in the result, so the notes can be printed later without the pixels. A refused size returns
 * before anything is judged, and a failed pipeline returns with the depth flag still false.
 */
#include "app/map_conversion.h"

#include <string>

#include "app/console.h"
#include "app/height_file_output.h"
#include "app/verbose_notes.h"
#include "depth/map_survey.h"
#include "depth/repeat_detection.h"

namespace {

// The map's decoding under -invertflags, -flatbytes and -holes, found from
// its stored values before anything is changed.
NormalDecoding decodingOf(const Image& map, const Settings& values, bool alphaMayMarkHoles, int32_t exactZeroByte) {
    NormalDecoding decoding(values.invertflags);
    const std::size_t count = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
    if (values.flatbytes) {
        // A given byte stands for zero in both red and green; a negative one means the byte has to
        // be searched for in the pixels.
        const ZeroValues zero = exactZeroByte >= 0 ? ZeroValues{exactZeroByte, exactZeroByte}
                                                   : findZeroBytes(map.pixels.get(), count, map.components);
        decoding.zeroRed = zero.red;
        decoding.zeroGreen = zero.green;
        // Wide samples get a search of their own, even when the exact byte was given, since that
        // byte describes only the 8-bit values.
        if (map.wideColour) {
            const ZeroValues wide = findZeroWideSamples(map.wideColour.get(), count);
            decoding.wideZeroRed = wide.red;
            decoding.wideZeroGreen = wide.green;
        }
    }
    if (values.holes) {
        decoding.blueHoles = true;
        // The caller's permission and the channel count are tested first, so the pixels are
        // scanned for a mask only where alpha could be one.
        decoding.alphaHoles = alphaMayMarkHoles && map.components == 4 && alphaIsMask(map.pixels.get(), count);
    }
    return decoding;
}

}  // namespace

MapResult convertMap(Image& map, const Settings& values, PoissonSolver& solver, LiftborderTurn* turn,
                     bool alphaMayMarkHoles, int32_t exactZeroByte) {
    MapResult result;
    // Set before the first return, so that a map refused for its size still hands on the value it
    // was given.
    result.liftborderLeft = values.liftborder;
    if (!pipelineTakesSize(values, map.width, map.height)) {
        result.outcome = MapResult::Outcome::sizeNotTaken;
        return result;
    }
    if (map.components >= 3) {
        result.decoding = decodingOf(map, values, alphaMayMarkHoles, exactZeroByte);
        const std::size_t count = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
        if (values.holes) {
            result.holeShare =
                holeShare(map.pixels.get(), map.wideColour.get(), count, map.components, result.decoding);
        }
    } else {
        result.decoding = NormalDecoding(values.invertflags);
    }
    if ((values.verbose || values.green) && map.components >= 3) {
        // Judged under -green even without -verbose, because the inversion chosen below depends on
        // it.
        result.hint = judgeGreenConvention(map.pixels.get(), map.width, map.height, map.components, result.decoding);
    }
    if (values.verbose && map.components >= 3) {
        result.repeats = !values.tile && bordersRepeat(map.pixels.get(), map.width, map.height, map.components);
    }
    if (values.green && result.hint.direction != GreenDirection::unknown) {
        // Inverting green reads a map whose green points down.
        const bool down = result.hint.direction == GreenDirection::down;
        // Only bit 2 changes and the other flags stay: with -invertflags 1, green down gives 3;
        // with 3, green up gives 1.
        result.decoding.invertflags = down ? (values.invertflags | 2) : (values.invertflags & ~2);
        result.greenChosen = true;
    }
    // Height values and the fit are asked for by pointer; null leaves out the one the options do
    // not want.
    result.status =
        runDepthPipeline(map, values, result.decoding, solver, turn, &result.liftborderLeft, &result.meanSlope,
                         wantsHeightFile(values) ? &result.heights : nullptr, values.verbose ? &result.fit : nullptr);
    if (!result.status.ok()) {
        result.outcome = MapResult::Outcome::failed;
        return result;
    }
    // Read after the pipeline, whose alpha step may have changed the channel count.
    result.gotDepth = map.components == 4;
    return result;
}

std::string describeMapFailure(const Image& map, const MapResult& result) {
    if (result.outcome == MapResult::Outcome::sizeNotTaken) return describeSize(map.width, map.height);
    return describeFailure(result.status.reason);
}

void printMapNotes(const char* path, const Settings& values, const MapResult& result) {
    // The depth flag is set only at the end of a successful conversion, so this also keeps out
    // refused and failed maps.
    if (!values.verbose || !result.gotDepth) return;
    // The hint is told against the flags the user gave, while the -green note below gets the flags
    // after the choice.
    printNote("%s: %s\n", path, describeGreenHint(result.hint, values.invertflags).c_str());
    if (values.tile) printNote("%s: %s\n", path, describeMeanSlope(result.meanSlope).c_str());
    if (values.exact && !values.tile) printNote("%s: %s\n", path, describeExactSolve().c_str());
    if (result.repeats) printNote("%s: %s\n", path, describeRepeatingBorders().c_str());
    if (values.flatbytes) {
        const bool wide = result.decoding.wideZeroRed >= 0;
        const ZeroValues zero = wide ? ZeroValues{result.decoding.wideZeroRed, result.decoding.wideZeroGreen}
                                     : ZeroValues{result.decoding.zeroRed, result.decoding.zeroGreen};
        printNote("%s: %s\n", path, describeZeroValues(zero, wide).c_str());
    }
    if (values.holes) printNote("%s: %s\n", path, describeHoles(result.holeShare, result.decoding.alphaHoles).c_str());
    if (values.green)
        printNote("%s: %s\n", path, describeGreenChoice(result.hint, result.decoding.invertflags).c_str());
    if (result.fit.measured) {
        printNote("%s: %s\n", path, describeFitAngle(result.fit).c_str());
        printNote("%s: %s\n", path, describeFitShare(result.fit).c_str());
    }
}
