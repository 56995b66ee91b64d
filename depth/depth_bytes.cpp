/*
 * Turns a run of pixels into slopes in one pass: each pixel's samples become one normal, which
 * yields the flat mark and both slopes, so no array of normals is kept.
 */
#include "depth/depth_bytes.h"

#include "depth/normal_decoding.h"

void decodeSlopeRun(const uint8_t* pixels, std::size_t first, std::size_t count, int32_t invertflags, uint8_t* flat,
                    float* gx, float* gy, const uint16_t* wideColour) {
    // Each pixel's normal, rounded to float as it would be stored, goes
    // straight into its slopes.
    for (std::size_t k = 0; k < count; ++k) {
        // Input counts from the image's start, output from the run's: with first = 4096, k = 2
        // reads pixel 4098 and writes gx[2].
        const std::size_t p = first + k;
        DecodedNormal normal;
        if (wideColour) {
            const uint16_t* sample = wideColour + p * 3;
            const int r = (invertflags & 1) ? 65535 - sample[0] : sample[0];
            const int g = (invertflags & 2) ? 65535 - sample[1] : sample[1];
            normal = decodeWideNormal(r, g, sample[2]);
        } else {
            const uint8_t* pixel = pixels + p * 4;
            // With invertflags 5, red 200 becomes 55 and green stays.
            const int r = (invertflags & 1) ? 255 - pixel[0] : pixel[0];
            const int g = (invertflags & 2) ? 255 - pixel[1] : pixel[1];
            normal = decodeNormal(r, g, pixel[2]);
        }
        if (flat) flat[k] = normal.flat;
        gx[k] = slopeAlongRow(normal);
        gy[k] = slopeAcrossRows(normal);
    }
}
