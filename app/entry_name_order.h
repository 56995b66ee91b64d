#pragma once

#include <cstdint>

// The order of archive entry names: byte by byte, each byte taken as a signed
// 8-bit value and "_" taken as "-"; at the first difference, or where either
// name ends (the end counting as 0), the first's byte minus the second's.
int compareEntryNames(const char* first, const char* second);

// Whether the first prefixLength bytes of name equal those of prefix as the
// order takes them ("_" as "-"). Under the order, all names that begin this way
// lie together in a sorted list.
bool hasEntryNamePrefix(const char* name, const char* prefix, int32_t prefixLength);
