#pragma once

#include <string>

// Removes path and everything below it, for the tests, the fuzz targets and
// the benchmarks on POSIX hosts. Symbolic links are removed, not followed;
// folders whose write permission a test took away are removed too. What
// cannot be removed stays.
void removeTree(const std::string& path);
