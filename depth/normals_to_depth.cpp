// Placeholder until the depth reconstruction is built.
#include "depth/normals_to_depth.h"
bool normalsToDepth(uint8_t*, int32_t, int32_t, int32_t components) { return components == 4; }
