// readDds on arbitrary bytes: the header's formats, sizes, mip counts, faces
// and array elements, libsquish's block decoding, the signed blocks, the
// X-in-alpha detection and the z rebuild. A read either fails, says why and
// leaves the record as it was, or yields a record whose buffer holds exactly
// the pixels its fields announce.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "image/dds_reader.h"
#include "image/image.h"
#include "image/image_readers.h"

using fuzzing::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes only pictures the file holds: no input announces more
    // than its own size's worth of pixels, so none needs to be skipped.
    if (size > INT32_MAX) return 0;
    Image image;
    fuzzing::holdEarlierPicture(image);

    ImageReading reading;
    const Status result = readDds(image, data, static_cast<int32_t>(size), &reading);
    if (!result.ok()) {
        expect(fuzzing::holdsEarlierPicture(image), "a failed read leaves the record as it was");
        expect(result.reason.kind != FailureKind::unexplained, "a failed read says why");
        return 0;
    }
    expect(image.components == 3 || image.components == 4, "colour, with or without alpha");
    expect(image.width > 0 && image.height > 0, "a decoded picture has pixels");
    expect(imageBytes(image) > 0, "the record holds its picture's size");
    expect(!image.wideColour, "no 16-bit samples");
    expect(!reading.layout.empty(), "a read says how it read the file");
    fuzzing::readEveryByte(image.pixels.get(), imageBytes(image));
    return 0;
}
