#pragma once

#include "image/image.h"

// Copies the depth (A byte) of a converted four-component normal map into the
// A bytes of target, adding an alpha channel to a three-component target and
// resampling by nearest neighbour when the sizes differ. Returns true when the
// target's depth bytes were written; false, with the target unchanged, when the
// source is not four-component, the target has fewer than three components, or
// the alpha channel cannot be allocated.
bool transferDepth(const Image& source, Image& target);
