// Placeholder until the border lift is built.
#include "image/border_lift.h"
void liftImageBorder(Image&, int32_t) {}
