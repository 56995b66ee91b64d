#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "support/failure_reason.h"

// The in-memory picture. Rows are stored bottom row first with no gap between
// them; channels are R, G, B and then A. In a four-component pixel the A byte
// carries the depth.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleFormat = 0;  // 1: one unsigned byte per channel, the only format handled
    int32_t components = 0;    // 1, 3 or 4; 0 marks a record with nothing loaded
    int32_t dataSize = 0;      // width * height * components while pixels is set
    std::unique_ptr<uint8_t[]> pixels;
    // The red, green and blue samples of each pixel at 16 bits, in the order
    // of pixels, when the file held 16 bits a channel (a PNG); null otherwise.
    // The depth is decoded from them; the colour bytes are their rounding.
    // Reshaping keeps them in step with pixels; releasePixels drops them.
    std::unique_ptr<uint16_t[]> wideColour;

    Image() = default;
    ~Image() { releasePixels(); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void releasePixels();
    void flipVertical();

    // Readers and the writer return 1 on success and 0 on failure; reason,
    // when given, then says why.
    int loadTga(const char* path, FailureReason* reason = nullptr);
    int readTga(const uint8_t* bytes, int32_t size, FailureReason* reason = nullptr);
    int writeTga(const char* path, FailureReason* reason = nullptr) const;
    // The file writeTga writes, handed to write block by block; 0 when the
    // record holds nothing that can be written or write refused a block (it
    // then says why in reason).
    int encodeTga(const std::function<bool(const uint8_t* bytes, size_t count)>& write,
                  FailureReason* reason = nullptr) const;
    int loadJpeg(const char* path, FailureReason* reason = nullptr);
    int readJpeg(const uint8_t* bytes, int32_t size, FailureReason* reason = nullptr);
    int loadPng(const char* path, FailureReason* reason = nullptr);
    int readPng(const uint8_t* bytes, int32_t size, FailureReason* reason = nullptr);
};

// Byte of a four-component pixel that carries the depth: the A byte.
constexpr int32_t depthChannel = 3;

// Wide samples of one pixel: red, green and blue.
constexpr int32_t wideSamplesPerPixel = 3;

// The 16-bit sample that stands for the colour byte 128, with which padding
// fills wide samples as it fills bytes with 128.
constexpr uint16_t wideMiddleSample = 128 * 257;

bool isPowerOfTwo(int32_t value);

// Reshaping. Each returns true when the image was changed. When the new buffer
// cannot be allocated the image is left as it was and the result is false.
bool addAlpha(Image& image);
bool padToSquare(Image& image);
// Pads to side x side (at least the image's own sides): rows of 128 added at
// the top, columns of 128 at the right, as padToSquare does.
bool padToSquareOfSide(Image& image, int32_t side);
bool cropTo(Image& image, int32_t w, int32_t h);
