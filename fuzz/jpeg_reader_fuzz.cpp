// readJpeg on arbitrary bytes: both libjpeg passes, the fatal-error trap of
// each, and the warnings the second pass reports and decodes past. A read
// either fails and leaves the record as it was, or yields a record whose
// buffer holds exactly the pixels its fields announce.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "image/buffer_size.h"
#include "image/image.h"
#include "image/image_readers.h"

using fuzzing::expect;

namespace {

// A few hundred bytes of arithmetic-coded data may announce 40000 x 40000
// pixels and decode them (missing data reads as zeros), and the buffered
// decoding holds every coefficient: more memory than the fuzzer allows, for
// no path that a smaller picture does not take too. Such pictures are
// skipped; those the reader refuses by their size alone still run.
constexpr int64_t mostDecodedPixels = int64_t{1} << 22;

// The first frame header's lines, samples per line and components, as the
// reader's libjpeg would see them; false when there is none.
bool announcedFrame(const uint8_t* data, size_t size, int32_t& width, int32_t& height, int32_t& components) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 4 <= size) {
        // libjpeg passes over stray bytes between segments, with a warning.
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        const size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 10 > size) return false;
            height = (data[at + 5] << 8) | data[at + 6];
            width = (data[at + 7] << 8) | data[at + 8];
            components = data[at + 9];
            return true;
        }
        at += 2 + length;
    }
    return false;
}

bool tooLargeToFuzz(const uint8_t* data, size_t size) {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    if (!announcedFrame(data, size, width, height, components)) return false;
    return static_cast<int64_t>(width) * height > mostDecodedPixels &&
           checkedBufferSize(width, height, components) >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX || tooLargeToFuzz(data, size)) return 0;
    // A record holding a picture from before: a failed read must leave it.
    Image image;
    fuzzing::holdEarlierPicture(image);

    const Status result = readJpeg(image, data, static_cast<int32_t>(size));
    if (!result.ok()) {
        expect(fuzzing::holdsEarlierPicture(image), "a failed read leaves the record as it was");
        return 0;
    }
    expect(image.components == 1 || image.components == 3, "grey or colour");
    expect(image.width > 0 && image.height > 0, "a decoded picture has pixels");
    expect(imageBytes(image) > 0, "the record holds its picture's size");
    fuzzing::readEveryByte(image.pixels.get(), imageBytes(image));
    return 0;
}
