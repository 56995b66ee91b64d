#include "app/map_conversion.h"

#include <string>

#include "app/console.h"
#include "app/verbose_notes.h"
#include "depth/repeat_detection.h"

MapResult convertMap(Image& map, const Settings& values, PoissonSolver& solver, LiftborderTurn* turn) {
    MapResult result;
    result.liftborderLeft = values.liftborder;
    if (!pipelineTakesSize(values, map.width, map.height)) {
        result.outcome = MapResult::Outcome::sizeNotTaken;
        return result;
    }
    if (values.verbose && map.components >= 3) {
        result.hint = judgeGreenConvention(map.pixels.get(), map.width, map.height, map.components,
                                           (values.invertflags & 1) != 0);
        result.repeats = !values.tile && bordersRepeat(map.pixels.get(), map.width, map.height, map.components);
    }
    result.status = runDepthPipeline(map, values, solver, turn, &result.liftborderLeft, &result.meanSlope,
                                     values.heightfile ? &result.heights : nullptr);
    if (!result.status.ok()) {
        result.outcome = MapResult::Outcome::failed;
        return result;
    }
    result.gotDepth = map.components == 4;
    return result;
}

std::string describeMapFailure(const Image& map, const MapResult& result) {
    if (result.outcome == MapResult::Outcome::sizeNotTaken) return describeSize(map.width, map.height);
    return describeFailure(result.status.reason);
}

void printMapNotes(const char* path, const Settings& values, const MapResult& result) {
    if (!values.verbose || !result.gotDepth) return;
    printNote("%s: %s\n", path, describeGreenHint(result.hint, values.invertflags).c_str());
    if (values.tile) printNote("%s: %s\n", path, describeMeanSlope(result.meanSlope).c_str());
    if (result.repeats) printNote("%s: %s\n", path, describeRepeatingBorders().c_str());
}
