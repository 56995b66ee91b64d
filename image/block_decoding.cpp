#include "image/block_decoding.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t halfBlockBytes = 8;

// One channel of a signed BC5 block (a signed BC4 block): two endpoints, then
// sixteen 3-bit indices, least significant bits first.
void decodeSignedChannel(const uint8_t* block, float* values) {
    const auto endpoint = [](uint8_t stored) {
        return std::max(static_cast<double>(static_cast<int8_t>(stored)), -127.0);
    };
    const double first = endpoint(block[0]);
    const double second = endpoint(block[1]);
    double codes[8];
    codes[0] = first;
    codes[1] = second;
    // As for the unsigned blocks: the order of the endpoints (as signed
    // numbers here) chooses six steps between them, or four and the ends.
    if (static_cast<int8_t>(block[0]) > static_cast<int8_t>(block[1])) {
        for (int i = 1; i < 7; ++i) codes[1 + i] = ((7 - i) * first + i * second) / 7;
    } else {
        for (int i = 1; i < 5; ++i) codes[1 + i] = ((5 - i) * first + i * second) / 5;
        codes[6] = -127;
        codes[7] = 127;
    }
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i) indices |= uint64_t{block[2 + i]} << (8 * i);
    for (int p = 0; p < blockPixels; ++p) {
        values[p] = static_cast<float>(codes[(indices >> (3 * p)) & 7] / 127.0);
    }
}

// An unsigned BC4 block is a BC3 block's alpha half: the library decodes it
// as one, after a colour half that is never looked at.
void decodeUnsignedChannel(const uint8_t* block, uint8_t* values) {
    uint8_t bc3[2 * halfBlockBytes] = {};
    std::memcpy(bc3, block, halfBlockBytes);
    uint8_t rgba[4 * blockPixels];
    squish::Decompress(rgba, bc3, squish::kDxt5);
    for (int p = 0; p < blockPixels; ++p) values[p] = rgba[4 * p + 3];
}

}  // namespace

void decodeBc1Block(const uint8_t* block, uint8_t* rgba) { squish::Decompress(rgba, block, squish::kDxt1); }

void decodeBc3Block(const uint8_t* block, uint8_t* rgba) { squish::Decompress(rgba, block, squish::kDxt5); }

void decodeBc5Block(const uint8_t* block, uint8_t* red, uint8_t* green) {
    decodeUnsignedChannel(block, red);
    decodeUnsignedChannel(block + halfBlockBytes, green);
}

void decodeSignedBc5Block(const uint8_t* block, float* red, float* green) {
    decodeSignedChannel(block, red);
    decodeSignedChannel(block + halfBlockBytes, green);
}
