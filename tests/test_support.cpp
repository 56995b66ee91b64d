/*
 * Builds small pictures and TGA files in memory, moves bytes and images to and from disk, and
 * compares or normalises what a run leaves behind, so that tests can state inputs and expectations
 * briefly. Pixel generators work in red, green, blue order; the TGA builder swaps them into the
 * file's order and puts an encoded header in front. Loading and writing go through the same reader
 * and writer lookup the image code offers, while ImageMagick's convert, run through a shell, gives
 * an independent decoding.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_writers.h"
#include "support/thread_pool.h"

namespace testing_support {

// The reader is picked by the fixed extension here, not by the path's own, so a file of any name
// is read as TGA. The lookup's result is dereferenced unchecked: the extension must be one that
// findReader knows.
Status loadTga(Image& image, const char* path) { return loadImage(image, path, *findReader(".tga")); }
Status loadJpeg(Image& image, const char* path) { return loadImage(image, path, *findReader(".jpg")); }
Status loadPng(Image& image, const char* path) { return loadImage(image, path, *findReader(".png")); }
Status writeTga(const Image& image, const char* path) {
    return writeFile(*findWriter(WrittenData::picture, ".tga"), image, path);
}
Status writeHeightPng(const HeightField& field, const char* path) {
    return writeFile(*findWriter(WrittenData::heights, ".png"), field, path);
}
Status writeHeightExr(const HeightField& field, const char* path) {
    return writeFile(*findWriter(WrittenData::heights, ".exr"), field, path);
}

// A file that cannot be opened gives empty bytes, just as an empty file does.
Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// On Windows "a\nb" becomes "a\r\nb"; elsewhere the text comes back unchanged.
std::string textModeLines(const std::string& text) {
#ifdef _WIN32
    std::string lines;
    for (char ch : text) lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return lines;
#else
    return text;
#endif
}

::testing::AssertionResult holdsImage(const std::string& path, const Image& expected) {
    Image written;
    if (!loadTga(written, path.c_str()).ok()) return ::testing::AssertionFailure() << path << " does not load";
    // The shapes are compared first because memcmp reads the expected image's byte count from both
    // buffers.
    if (written.width != expected.width || written.height != expected.height ||
        written.components != expected.components ||
        std::memcmp(written.pixels.get(), expected.pixels.get(), static_cast<size_t>(imageBytes(expected))) != 0) {
        return ::testing::AssertionFailure() << path << " is not the expected image";
    }
    return ::testing::AssertionSuccess();
}

// The payload's length is not checked against the header, so a test can announce a huge picture
// and supply few bytes or none.
Bytes makeTgaFile(const TgaHeader& header, const Bytes& payload) {
    Bytes file(tga::headerSize);
    encodeTgaHeader(header, file.data());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// Red leans one way and then the other across the middle third, the same in every row. With width
// 12, x 0-3 gives 128, 4-5 gives 170, 6-7 gives 86 and 8-11 gives 128.
Bytes ridgeNormalPixels(int width, int height) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int third = width / 3;
            pixels.push_back(x < third ? 128 : x < width / 2 ? 170 : x < 2 * third ? 86 : 128);
            pixels.push_back(128);
            pixels.push_back(230);
        }
    }
    return pixels;
}

// A repeatable pattern without random numbers: for seeds from 0 up, red stays within 98..158 and
// green within 102..154, so neither overflows a byte. At x 1, y 0, seed 0, red is 128 + 37 - 30 =
// 135 and green 128 + 5 - 26 = 107.
Bytes bumpyNormalMap(int width, int height, int seed, int components) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int r = 128 + ((x * 37 + y * 11 + seed * 13) % 61) - 30;
            const int g = 128 + ((x * 5 + y * 29 + seed * 7) % 53) - 26;
            pixels.push_back(static_cast<uint8_t>(r));
            if (components == 1) continue;
            pixels.push_back(static_cast<uint8_t>(g));
            pixels.push_back(220);
            if (components == 4) pixels.push_back(9);
        }
    }
    return makeTga(width, height, components, pixels);
}

Bytes makeTga(int width, int height, int components, const Bytes& pixels) {
    TgaHeader header;
    header.imageType = components == 1 ? tga::grey : tga::trueColour;
    header.pixelDepth = static_cast<uint8_t>(components * 8);
    header.width = static_cast<uint16_t>(width);
    header.height = static_cast<uint16_t>(height);
    Bytes file = makeTgaFile(header);
    // Stops before an incomplete last pixel, so the reads at i + 1 to i + 3 stay inside the input.
    for (size_t i = 0; i + components <= pixels.size(); i += components) {
        if (components == 1) {
            file.push_back(pixels[i]);
        } else {
            // TGA stores blue, green, red, then alpha.
            file.push_back(pixels[i + 2]);
            file.push_back(pixels[i + 1]);
            file.push_back(pixels[i]);
            if (components == 4) file.push_back(pixels[i + 3]);
        }
    }
    return file;
}

std::string sourcePath(const std::string& relative) { return std::string(DUNERISE_SOURCE_DIR) + "/" + relative; }

namespace {

// The folder DUNERISE_TESTDATA names, or "" when it is not set.
const char* namedTestdata() {
    const char* named = std::getenv("DUNERISE_TESTDATA");
    return named ? named : "";
}

}  // namespace

// An environment variable set to nothing counts as unset, and the folder fixed at build time is
// used.
std::string testdataPath(const std::string& relative) {
    const std::string folder = *namedTestdata() ? std::string(namedTestdata()) : std::string(DUNERISE_TESTDATA_DIR);
    return folder + "/" + relative;
}

bool testdataAvailable() {
    if (fileExists(testdataPath("README.md"))) return true;
    // Named, the data must be there: the tests that need it fail rather than skip.
    if (*namedTestdata())
        ADD_FAILURE() << "DUNERISE_TESTDATA names " << namedTestdata() << ", which holds no test data";
    return false;
}

// Pearson's coefficient. The sums need no division by n, since it would cancel: {1,2,3} against
// {2,4,6} gives 4 / sqrt(2 * 8) = 1. The second list must be at least as long as the first; empty
// or constant input gives 0 / 0, not a number.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    double meanA = 0, meanB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        meanA += a[i] / n;
        meanB += b[i] / n;
    }
    double covariance = 0, varianceA = 0, varianceB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        covariance += (a[i] - meanA) * (b[i] - meanB);
        varianceA += (a[i] - meanA) * (a[i] - meanA);
        varianceB += (b[i] - meanB) * (b[i] - meanB);
    }
    return covariance / std::sqrt(varianceA * varianceB);
}

namespace {

// Where the summary line begins in err, or npos.
size_t summaryAt(const std::string& err) {
    // The match must start a line, and that line must be the last one and end in a newline;
    // otherwise text that merely resembles a summary would be cut off.
    const size_t at = err.rfind("dunerise: ");
    if (at == std::string::npos || (at > 0 && err[at - 1] != '\n')) return std::string::npos;
    const std::string line = err.substr(at);
    const bool summary = line.find(" converted, ") != std::string::npos && line.find(" written; ") != std::string::npos;
    return summary && line.back() == '\n' && line.find('\n') == line.size() - 1 ? at : std::string::npos;
}

}  // namespace

std::string withoutSummary(const std::string& err) {
    const size_t at = summaryAt(err);
    return at == std::string::npos ? err : err.substr(0, at);
}

std::string summaryTimeMasked(const std::string& err) {
    const size_t at = summaryAt(err);
    if (at == std::string::npos) return err;
    // A summary contains " written; ", so this search finds a separator; whatever follows the last
    // one is replaced.
    const size_t time = err.rfind("; ");
    return err.substr(0, time) + "; (time)\n";
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The arguments reach the shell as they stand, so callers quote paths themselves. Output is
// drained before pclose waits for the exit status; on failure it may hold a partial result.
bool runConvert(const std::string& arguments, Bytes& output) {
    output.clear();
    FILE* pipe = popen(("convert " + arguments).c_str(), "r");
    if (!pipe) return false;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.insert(output.end(), chunk, chunk + n);
    return pclose(pipe) == 0;
}

const char* rawFormat(int components) { return components == 1 ? "gray" : components == 3 ? "rgb" : "rgba"; }

Bytes reversedRows(const uint8_t* samples, int width, int height, int components) {
    const size_t rowBytes = static_cast<size_t>(width) * components;
    Bytes reversed;
    for (int row = height - 1; row >= 0; --row) {
        reversed.insert(reversed.end(), samples + row * rowBytes, samples + (row + 1) * rowBytes);
    }
    return reversed;
}

// Convert writes the top row first, so the rows are turned round to put the bottom one first. The
// samples are left alone on failure.
bool decodeWithImageMagick(const std::string& path, int width, int height, int channels, Bytes& samples) {
    Bytes topFirst;
    if (!runConvert(shellQuoted(path) + " -depth 8 " + rawFormat(channels) + ":-", topFirst)) return false;
    if (topFirst.size() != static_cast<size_t>(width) * height * channels) return false;
    samples = reversedRows(topFirst.data(), width, height, channels);
    return true;
}

ProcessStateGuard::ProcessStateGuard() : threads_(ThreadPool::shared().threadCount()) {}

ProcessStateGuard::~ProcessStateGuard() {
    // Sets the count again only if the test changed it.
    if (ThreadPool::shared().threadCount() != threads_) ThreadPool::shared().setThreadCount(threads_);
}

void shapeImage(Image& image, int32_t width, int32_t height, int32_t components) {
    image.width = width;
    image.height = height;
    image.components = components;
    // The shape is set first because the byte count is computed from it. The pixels are left
    // uninitialised.
    image.pixels.reset(new uint8_t[static_cast<size_t>(imageBytes(image)) + 1]);
}

// Reads the status file word by word; VmSize is given in KiB, hence the factor 1024. Without that
// entry the result is -1.
long addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kilobytes = -1;
    while (status >> key)
        if (key == "VmSize:" && status >> kilobytes) return kilobytes * 1024;
    return -1;
}

}  // namespace testing_support
