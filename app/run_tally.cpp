/*
 * Formats the run's counters as one summary line. converted is copied once, so that its number and
 * its plural come from the same value even while other threads still count.
 */
#include "app/run_tally.h"

#include <cinttypes>
#include <cstdio>

std::string describeTally(const RunTally& tally, double seconds) {
    const int64_t converted = tally.converted;
    char line[200];
    std::snprintf(line, sizeof line,
                  "dunerise: %" PRId64 " map%s converted, %" PRId64 " failed, %" PRId64 " passed over; %" PRId64
                  " file%s written; %.1f s",
                  converted, converted == 1 ? "" : "s", tally.failed.load(), tally.passedOver.load(),
                  tally.written.load(), tally.written == 1 ? "" : "s", seconds);
    return line;
}
