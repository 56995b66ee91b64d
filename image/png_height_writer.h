#pragma once

// The keyword of the text chunk in which a height file carries its range:
// the height its values 0 to 65535 span, in pixels, as a decimal number.
constexpr const char* heightRangeKeyword = "HeightRange";
