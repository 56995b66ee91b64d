#pragma once

#include <cstdint>
#include <string>

#include "image/image.h"

// The option values in force at one argument, each set by the command-line
// option of the same name: the command line makes them and hands each piece
// of work a copy.
struct Settings {
    int32_t smoothsteps = 50;  // over-relaxation sweeps per visit of a grid level
    int32_t liftborder = 0;    // width of the border band lifted toward depth 255
    int32_t saveflags = 4;     // 1: normal map, 2: diffuse, 4: specular companions
    int32_t invertflags = 6;   // 1: invert red (X), 2: invert green (Y), 4: invert the depth
    int32_t anysize = 0;       // not 0: sides that are not powers of two are padded up to the next one
    int32_t detilt = 0;        // not 0: the net tilt of the slopes is taken out of the depth
    int32_t tile = 0;          // not 0: each map is solved as one period of a repeating surface
    int32_t exact = 0;         // not 0: each map is solved exactly as the least-squares surface with free borders
    int32_t flatbytes = 0;     // not 0: the stored value of a zero red or green, found per map, decodes to 0
    int32_t holes = 0;         // not 0: pixels without a surface (blue z <= 0, a PNG's alpha 0) are holes
    int32_t green = 0;         // 1: invertflags bit 2 per map from the green-convention hint, where it is sure
    int32_t heightfile = 0;    // not 0: the depth also goes into a 16-bit height PNG beside the TGA; 2: only there
    int32_t heightexr = 0;     // not 0: the height also goes into a 32-bit float OpenEXR file beside the TGA
    int32_t verbose = 0;       // not 0: reasons for failures and the green-convention hint on standard error
    // Not empty: the folder results are written into instead of beside their
    // input (for an archive, the folder its files are unpacked below).
    std::string outdir;
    static constexpr int32_t depthChannel = ::depthChannel;  // fixed, no option
};

// Under -heightfile 2 the height file is the one result: no TGA is written
// or replaced, and of an archive no map or companion.
inline bool heightFileOnly(const Settings& values) { return values.heightfile == 2; }
