#pragma once

// Shared by the fuzz targets and by the replay driver that runs their inputs
// in the ordinary builds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Image;

namespace fuzzing {

// Gives image a small picture of its own, as a record holds one from an
// earlier read, so that a target can check that a failed read left it.
void holdEarlierPicture(Image& image);
// Whether image still holds exactly that picture.
bool holdsEarlierPicture(const Image& image);

// Ends the process with a message when an expectation of a target does not
// hold, so that libFuzzer keeps the input that broke it.
void expect(bool condition, const char* what);

// Reads every byte, so that a buffer shorter than size shows up under
// AddressSanitizer; the reads are kept from being optimised away.
void readEveryByte(const uint8_t* bytes, int64_t size);

// A directory of the process's own under the system's temporary directory,
// made on first use and removed with everything in it at exit.
const std::string& scratchDirectory();

// Removes everything below dir, keeping dir itself.
void removeContents(const std::string& dir);

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size);
// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> readWholeFile(const std::string& path);

}  // namespace fuzzing
