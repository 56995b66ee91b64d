#pragma once

#include <cstdint>

// Whether a normal map looks like one period of a repeating texture: across
// each seam (the last column to the first, the last row to the first) its
// normals change about as much as between each border line and the line next
// to it inside, the border lines have relief of their own (a decal on a level
// ground does not count), and lines far apart differ more than neighbours do
// (noise does not count). Pixels of at least three components, rows in
// storage order; a map under four pixels a side never counts.
bool bordersRepeat(const uint8_t* pixels, int32_t width, int32_t height, int32_t components);
