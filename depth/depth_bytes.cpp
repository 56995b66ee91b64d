#include "depth/depth_bytes.h"

void decodeSlopeRun(const uint8_t* pixels, std::size_t first, std::size_t count, const NormalDecoding& decoding,
                    uint8_t* flat, float* gx, float* gy, const uint16_t* wideColour) {
    // Each pixel's normal, rounded to float as it would be stored, goes
    // straight into its slopes.
    for (std::size_t k = 0; k < count; ++k) {
        PixelKind kind;
        const DecodedNormal normal = decodeMapPixel(decoding, pixels, wideColour, first + k, kind);
        if (flat) flat[k] = kind;
        gx[k] = slopeAlongRow(normal);
        gy[k] = slopeAcrossRows(normal);
    }
}
