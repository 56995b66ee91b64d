#pragma once

#include <cstdint>

// Decodes the normals of a square, power-of-two, four-component buffer, solves
// for the surface they describe and writes its depth byte into
// Settings::depthChannel of every pixel. Returns false, with the pixels
// unchanged, when components is not 4 or a working buffer cannot be allocated.
bool normalsToDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components);
