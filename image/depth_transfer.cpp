// Placeholder until the depth transfer is built.
#include "image/depth_transfer.h"
bool transferDepth(const Image&, Image&) { return false; }
