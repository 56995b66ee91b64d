#pragma once

#include <cstdint>

// Decoding of one 4 x 4 block of the block-compressed formats. Pixels come
// out row by row, the block's top row first, 16 in all.
constexpr int32_t blockSide = 4;
constexpr int32_t blockPixels = blockSide * blockSide;

// BC1 (DXT1) and BC3 (DXT5): R, G, B, A bytes a pixel (64 bytes). A BC1
// block's transparent pixels come out black with alpha 0.
void decodeBc1Block(const uint8_t* block, uint8_t* rgba);
void decodeBc3Block(const uint8_t* block, uint8_t* rgba);

// BC5 unsigned: the red and green channel bytes of each pixel.
void decodeBc5Block(const uint8_t* block, uint8_t* red, uint8_t* green);

// BC5 signed: the red and green values of each pixel, -1 to 1 (the stored
// value v of -128 to 127 stands for max(v / 127, -1); between the endpoints
// the interpolation is exact, not rounded to a stored step).
void decodeSignedBc5Block(const uint8_t* block, float* red, float* green);
