#include "depth/repeat_detection.h"

#include <cstdlib>

namespace {

// Mean steps between lines of the map, in byte units of red plus green (an
// inversion of either changes no step).
struct LineSteps {
    double relief = 0.0;  // of the two border lines, from a level normal (128, 128)
    double seam = 0.0;    // last line to the first
    double border = 0.0;  // each border line to its neighbour inside, averaged
    double inside = 0.0;  // every line to the next, averaged
    double far = 0.0;     // the first line to lines spread over the map, averaged
};

// Lines are rows when acrossRows, columns otherwise; count lines of `length`
// pixels each.
LineSteps stepsBetweenLines(const uint8_t* pixels, int32_t width, int32_t components, bool acrossRows, int32_t count,
                            int32_t length) {
    const auto pixel = [&](int64_t line, int64_t k) {
        const int64_t row = acrossRows ? line : k;
        const int64_t column = acrossRows ? k : line;
        return pixels + (row * width + column) * components;
    };
    const auto relief = [&](int64_t a) {
        int64_t sum = 0;
        for (int64_t k = 0; k < length; ++k) {
            const uint8_t* p = pixel(a, k);
            sum += std::abs(p[0] - 128) + std::abs(p[1] - 128);
        }
        return static_cast<double>(sum) / length;
    };
    const auto step = [&](int64_t a, int64_t b) {
        int64_t sum = 0;
        for (int64_t k = 0; k < length; ++k) {
            const uint8_t* p = pixel(a, k);
            const uint8_t* q = pixel(b, k);
            sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]);
        }
        return static_cast<double>(sum) / length;
    };
    const int64_t last = count - 1;
    LineSteps steps;
    steps.relief = (relief(0) + relief(last)) / 2;
    steps.seam = step(last, 0);
    steps.border = (step(0, 1) + step(last - 1, last)) / 2;
    for (int64_t line = 0; line < last; ++line) steps.inside += step(line, line + 1);
    steps.inside /= static_cast<double>(last);
    // Lines at multiples of the golden ratio of the way across, which no
    // period of a pattern keeps in step.
    const int64_t farLines = 8;
    for (int64_t k = 1; k <= farLines; ++k) steps.far += step(0, k * count * 618034 / 1000000 % count);
    steps.far /= static_cast<double>(farLines);
    return steps;
}

bool matches(const LineSteps& steps) {
    // Below this the border lines are about level (a decal's ground): nothing
    // to match.
    const double leastRelief = 4.0;
    // Lines far apart that differ no more than neighbours do are noise:
    // nothing to match either.
    const bool structured = steps.far >= 1.5 * steps.inside;
    // A seam may lie on a groove or a ridge, where the steps beside it are
    // steep too, and the step across it steeper still.
    return steps.relief >= leastRelief && structured && steps.seam <= 1.6 * steps.border + 1.0;
}

}  // namespace

bool bordersRepeat(const uint8_t* pixels, int32_t width, int32_t height, int32_t components) {
    if (!pixels || components < 3 || width < 4 || height < 4) return false;
    return matches(stepsBetweenLines(pixels, width, components, false, width, height)) &&
           matches(stepsBetweenLines(pixels, width, components, true, height, width));
}
