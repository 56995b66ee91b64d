#pragma once

// Whether two extensions are equal when the letters A to Z are taken as a to
// z: the codec tables are looked up so on every host, whatever its locale.
bool sameExtension(const char* a, const char* b);
