#pragma once

#include <sys/resource.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

// What the benchmarks share to set up their inputs and to run the program in
// a process of its own.

// The header of an uncompressed 24-bit TGA, bottom-up, that the pixels
// (B, G, R each) are appended to.
std::vector<uint8_t> trueColourTgaHeader(int32_t width, int32_t height);

// A square 24-bit TGA normal map of ridges and noise, the same for the same
// side: the one big map the whole-run benchmarks time.
std::vector<uint8_t> normalMapTga(int32_t side);

// Removes path and everything below it (symbolic links are removed, not
// followed); what cannot be removed stays.
void removeTree(const std::string& path);

// Writes bytes to path and waits until they are on disk. The input goes to
// disk before the run, so that its write-back does not fall into the run's own
// flushes.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Adds a deflated entry to an archive being written.
bool addZipEntry(zipFile zip, const std::string& name, const std::vector<uint8_t>& bytes);

// Runs command (the program's path, then its arguments) in directory, or in
// this one where directory is empty, with its standard output on /dev/null,
// away from the benchmark's report, and waits for it. True if it exited with 0.
// Its largest resident size in bytes goes to peakBytes. That figure also
// counts this process's largest resident size so far (the child starts in its
// memory and the high-water mark survives exec): a benchmark that holds more
// than the program takes starts the program from a small process of its own.
// usage, when given, gets the child's resource use (its faults, its system time).
bool runQuietly(const std::vector<std::string>& command, const std::string& directory, long& peakBytes,
                rusage* usage = nullptr);
