// JPEG reading: files made by libjpeg's compressor at test time, cut short at
// chosen scans, refused kinds, real files from other encoders, and committed
// fixtures checked against ImageMagick's decode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/image_readers.h"
#include "image/jpeg_memory_source.h"
#include "tests/array_allocation_probe.h"
#include "tests/jpeg_codec.h"
#include "tests/test_support.h"

namespace {

using jpeg_codec::Bytes;
using jpeg_codec::EncodeRequest;
using jpeg_codec::ScanLayout;
using testing_support::loadJpeg;
using testing_support::TempDir;

// Collects what is written to file descriptor 2 while alive.
class StandardErrorCapture {
public:
    StandardErrorCapture() : path_(dir_.file("stderr")) {
        // Text already buffered in stderr is pushed out first, so that it reaches the real
        // standard error and not the capture file.
        std::fflush(stderr);
        // The duplicate keeps the real standard error open while descriptor 2 points at the file;
        // restore() needs it to switch back.
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorCapture() { restore(); }
    // Ends the capture before reading, so the file is complete and later output goes to the real
    // standard error. A second call returns the same text, since restore() then does nothing.
    std::string text() {
        restore();
        const Bytes bytes = testing_support::readFileBytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    void restore() {
        // Both text() and the destructor come here, so -1 marks a capture already ended and keeps
        // the saved descriptor from being closed twice.
        if (saved_ < 0) return;
        // The flush must come before dup2: text still buffered would otherwise go to the real
        // standard error and be missing from the capture.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    // Members are initialised in declaration order, and path_ is built from dir_, so dir_ has to
    // stay first.
    TempDir dir_;
    std::string path_;
    int saved_ = -1;
};

EncodeRequest colour(int width, int height, ScanLayout layout = ScanLayout::single) {
    EncodeRequest request;
    request.width = width;
    request.height = height;
    request.layout = layout;
    return request;
}

// Starts from the colour request and replaces only the input's component count and colour space,
// so size and layout are handled alike for both kinds.
EncodeRequest grey(int width, int height, ScanLayout layout = ScanLayout::single) {
    EncodeRequest request = colour(width, height, layout);
    request.inputComponents = 1;
    request.inputSpace = JCS_GRAYSCALE;
    return request;
}

// The success flag comes back as an int, 1 or 0, which is what the tests compare with.
int readInto(Image& image, const Bytes& file, ImageReading* reading = nullptr) {
    return readJpeg(image, file.data(), static_cast<int32_t>(file.size()), reading).ok();
}

// A record holding a picture of its own, to tell whether a read touched it.
void fillSentinel(Image& image) {
    // Drops whatever the record held, so a test can call this again on an image that already has a
    // picture.
    image.releasePixels();
    image.width = 3;
    image.height = 2;
    image.components = 4;
    image.pixels.reset(new uint8_t[24]);
    // The values run from 0 to 161 (23 * 7), so none wraps and all 24 bytes differ; a shifted or
    // partly overwritten buffer shows up.
    for (int i = 0; i < 24; ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
}

// pixelsBefore must be taken after fillSentinel, which allocates a new buffer. Comparing addresses
// as well as bytes catches a read that swapped the buffer for an equal copy.
void expectSentinel(const Image& image, const uint8_t* pixelsBefore) {
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.components, 4);
    EXPECT_EQ(imageBytes(image), 24);
    ASSERT_EQ(image.pixels.get(), pixelsBefore);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(image.pixels[i], static_cast<uint8_t>(i * 7));
}

// The read picture must be libjpeg's own decode, bottom row first.
void expectPicture(const Image& image, const jpeg_codec::Decoded& reference) {
    ASSERT_TRUE(reference.ok);
    EXPECT_EQ(image.width, reference.width);
    EXPECT_EQ(image.height, reference.height);
    EXPECT_EQ(image.components, reference.components);
    // The sizes must agree before memcmp, which reads expected.size() bytes from both buffers.
    ASSERT_EQ(imageBytes(image), static_cast<int32_t>(reference.rows.size()));
    ASSERT_NE(image.pixels, nullptr);
    const Bytes expected =
        jpeg_codec::flipRows(reference.rows, reference.width, reference.height, reference.components);
    EXPECT_EQ(0, std::memcmp(image.pixels.get(), expected.data(), expected.size()));
}

// length must not exceed the file's size, or the iterator range runs past the end.
Bytes cutAt(const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + length); }

// components is what the reader must deliver. The file must be strictly longer than leastFileSize,
// so 0 asks for no more than a file that is not empty.
struct SoundCase {
    const char* name;
    EncodeRequest request;
    int components;
    size_t leastFileSize;  // so that the source has to refill more than once
};

TEST(JpegReading, SoundFilesGiveLibjpegsPictureBottomRowFirst) {
    EncodeRequest bigMarker = colour(64, 48);
    bigMarker.applicationMarkerBytes = 10000;  // skipped across several refills
    const SoundCase cases[] = {
        {"sequential colour", colour(128, 96), 3, 2 * memorySourceChunk},
        {"sequential grey, odd size", grey(37, 23), 1, 0},
        {"sequential, one scan per component", colour(40, 33, ScanLayout::componentScans), 3, 0},
        {"progressive colour", colour(128, 96, ScanLayout::simpleProgression), 3, 2 * memorySourceChunk},
        {"progressive grey", grey(50, 31, ScanLayout::simpleProgression), 1, 0},
        {"marker longer than a refill", bigMarker, 3, 2 * memorySourceChunk},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = jpeg_codec::encodeJpeg(c.request);
        ASSERT_FALSE(file.empty());
        ASSERT_GT(file.size(), c.leastFileSize);
        Image image;
        // Starting from a filled record shows that a successful read replaces an old picture of
        // another size and component count.
        fillSentinel(image);
        StandardErrorCapture errors;
        ASSERT_EQ(readInto(image, file), 1);
        EXPECT_EQ(errors.text(), "");
        EXPECT_EQ(image.components, c.components);
        // Rows carry no padding: the odd-sized grey case, 37 by 23 with one component, must give
        // exactly 851 bytes.
        EXPECT_EQ(imageBytes(image), c.request.width * c.request.height * c.components);
        expectPicture(image, jpeg_codec::decodeJpeg(file));
    }
}

TEST(JpegReading, RefusedFilesLeaveTheRecordUntouched) {
    const Bytes sequential = jpeg_codec::encodeJpeg(colour(64, 48));
    const Bytes componentScans = jpeg_codec::encodeJpeg(colour(64, 48, ScanLayout::componentScans));
    const Bytes progressive = jpeg_codec::encodeJpeg(colour(64, 48, ScanLayout::simpleProgression));
    const std::vector<size_t> componentSos = jpeg_codec::startOfScanOffsets(componentScans);
    const std::vector<size_t> progressiveSos = jpeg_codec::startOfScanOffsets(progressive);
    ASSERT_EQ(componentSos.size(), 3u);
    ASSERT_GE(progressiveSos.size(), 5u);

    // Turning keepDefaultFileSpace off makes the encoder store the requested space, so the same
    // CMYK input can give both a CMYK and a YCCK file.
    auto otherSpace = [](int components, J_COLOR_SPACE input, J_COLOR_SPACE inFile) {
        EncodeRequest request = colour(32, 16);
        request.inputComponents = components;
        request.inputSpace = input;
        request.keepDefaultFileSpace = false;
        request.fileSpace = inFile;
        return jpeg_codec::encodeJpeg(request);
    };
    const Bytes cmyk = otherSpace(4, JCS_CMYK, JCS_CMYK);
    const Bytes ycck = otherSpace(4, JCS_CMYK, JCS_YCCK);
    const Bytes twoComponents = otherSpace(2, JCS_UNKNOWN, JCS_UNKNOWN);
    ASSERT_FALSE(cmyk.empty());
    ASSERT_FALSE(ycck.empty());
    ASSERT_FALSE(twoComponents.empty());
    // libjpeg itself decodes this file to two components, so its refusal below is the reader's own
    // decision and not a decoding failure.
    ASSERT_EQ(jpeg_codec::decodeJpeg(twoComponents).components, 2);

    struct RefusedCase {
        const char* name;
        Bytes file;
    };
    // The start and end markers are two bytes each. Dropping the last two bytes therefore leaves
    // all the coded data of the sequential file in place, and it must still be refused.
    const RefusedCase cases[] = {
        {"empty file", {}},
        {"no start-of-image marker", Bytes(sequential.begin() + 2, sequential.end())},
        {"a TGA file", testing_support::makeTga(2, 2, 3, Bytes(12, 200))},
        {"sequential cut short", cutAt(sequential, sequential.size() / 2)},
        {"sequential cut before its end marker", cutAt(sequential, sequential.size() - 2)},
        {"header only", cutAt(sequential, jpeg_codec::startOfScanOffsets(sequential)[0])},
        {"one scan per component, cut in the second", cutAt(componentScans, (componentSos[1] + componentSos[2]) / 2)},
        {"progressive cut in the first scan", cutAt(progressive, (progressiveSos[0] + progressiveSos[1]) / 2)},
        {"progressive cut in the second scan", cutAt(progressive, (progressiveSos[1] + progressiveSos[2]) / 2)},
        {"CMYK", cmyk},
        {"YCCK", ycck},
        {"two components", twoComponents},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        fillSentinel(image);
        const uint8_t* before = image.pixels.get();
        StandardErrorCapture errors;
        EXPECT_EQ(readInto(image, c.file), 0);
        // Refusals are found in the first pass, which prints nothing.
        EXPECT_EQ(errors.text(), "");
        expectSentinel(image, before);
    }
}

// A progressive file cut inside scan k keeps the picture of its k - 1 whole
// scans when there are at least two of them: libjpeg's buffered-image picture
// of the whole file after those scans. (Cut inside the second scan, it is
// refused; see above.)
TEST(JpegReading, ProgressiveFileCutShortKeepsItsCompleteScans) {
    const EncodeRequest requests[] = {colour(96, 64, ScanLayout::simpleProgression),
                                      grey(50, 31, ScanLayout::simpleProgression)};
    for (const EncodeRequest& request : requests) {
        const Bytes file = jpeg_codec::encodeJpeg(request);
        const std::vector<size_t> sos = jpeg_codec::startOfScanOffsets(file);
        ASSERT_GE(sos.size(), 5u);
        const jpeg_codec::Decoded whole = jpeg_codec::decodeJpeg(file);
        const Bytes wholeFlipped = jpeg_codec::flipRows(whole.rows, whole.width, whole.height, whole.components);
        // scan counts from 1 and sos from 0. For scan 3 the cut lies between sos[2] and sos[3], so
        // scans 1 and 2 are whole and the reference is the picture after scan 2.
        for (size_t scan = 3; scan <= sos.size(); ++scan) {
            SCOPED_TRACE("components " + std::to_string(request.inputComponents) + ", cut inside scan " +
                         std::to_string(scan));
            // The last scan has no following start-of-scan marker, so its end is taken as the
            // two-byte end marker that closes the file.
            const size_t scanEnd = scan < sos.size() ? sos[scan] : file.size() - 2;
            const Bytes cut = cutAt(file, (sos[scan - 1] + scanEnd) / 2);
            Image image;
            fillSentinel(image);
            StandardErrorCapture errors;
            ImageReading reading;
            ASSERT_EQ(readInto(image, cut, &reading), 1);
            // Only the decoding pass reports, and only its first warning; it is
            // kept for the driver, which prints it in the file's place.
            EXPECT_EQ(reading.printed, "Premature end of JPEG file\n");
            EXPECT_EQ(errors.text(), "");
            // The reference comes from the whole file, stopped after scan - 1 scans, so the cut
            // plays no part in making it.
            expectPicture(image, jpeg_codec::decodeJpeg(file, static_cast<int>(scan - 1)));
            ASSERT_EQ(imageBytes(image), static_cast<int32_t>(wholeFlipped.size()));
            // The result must also differ from the finished picture. Otherwise the comparison
            // above could not tell a partial decode from a full one.
            EXPECT_NE(0, std::memcmp(image.pixels.get(), wholeFlipped.data(), wholeFlipped.size()));
        }
    }
}

TEST(JpegReading, PixelBufferThatCannotBeHadLeavesTheRecordUntouched) {
    const Bytes file = jpeg_codec::encodeJpeg(colour(64, 48));
    Image image;
    fillSentinel(image);
    const uint8_t* before = image.pixels.get();
    int result = 0;
    {
        // The probe is aimed at arrays of 64 * 48 * 3 = 9216 bytes, the size of the decoded
        // picture. Its block ends before the checks, so they run with allocation back to normal.
        const array_allocation_probe::FailArraysOfSize noPixelBuffer(64 * 48 * 3);
        result = readInto(image, file);
    }
    EXPECT_EQ(result, 0);
    expectSentinel(image, before);
}

TEST(JpegReading, LoadReadsTheWholeFile) {
    TempDir dir;
    const Bytes file = jpeg_codec::encodeJpeg(colour(128, 96, ScanLayout::simpleProgression));
    testing_support::writeFileBytes(dir.file("map.jpg"), file);
    Image image;
    ASSERT_TRUE(loadJpeg(image, dir.file("map.jpg").c_str()).ok());
    expectPicture(image, jpeg_codec::decodeJpeg(file));

    // The sentinel replaces the picture just loaded, so both failed loads, a missing file and a
    // folder given as a file, are checked against a known record.
    fillSentinel(image);
    const uint8_t* before = image.pixels.get();
    EXPECT_FALSE(loadJpeg(image, dir.file("missing.jpg").c_str()).ok());
    EXPECT_FALSE(loadJpeg(image, dir.path().c_str()).ok());
    expectSentinel(image, before);

    // A file of 2 GiB cannot be held, whatever it begins with. Sparse: only its
    // size is written.
    const std::string huge = dir.file("huge.jpg");
    // The file begins with a sound JPEG before it is stretched, so its size is the only thing left
    // to refuse.
    testing_support::writeFileBytes(huge, file);
    // 1 << 31 is 2147483648, one more than the largest int32_t, the type readJpeg takes its size
    // in. The shift is done in 64 bits because it would not fit in 32.
    if (truncate(huge.c_str(), int64_t{1} << 31) != 0)
        GTEST_SKIP() << "the file system cannot hold a sparse 2 GiB file";
    EXPECT_FALSE(loadJpeg(image, huge.c_str()).ok());
    expectSentinel(image, before);
}

// Binary PNM as ImageMagick writes it: "P5" or "P6", width, height, 255, one whitespace, samples.
struct Pnm {
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes samples;
};

// A header that cannot be used gives components 0, which callers must check before they use the
// samples.
Pnm readPnm(const std::string& path) {
    Pnm pnm;
    const Bytes bytes = testing_support::readFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    char magic[3] = {0};
    int maximum = 0, consumed = 0;
    // %n stores how many characters were read but is not counted in sscanf's result, so four is a
    // full match.
    if (std::sscanf(text.c_str(), "%2s %d %d %d%n", magic, &pnm.width, &pnm.height, &maximum, &consumed) != 4)
        return pnm;
    pnm.components = std::strcmp(magic, "P6") == 0 ? 3 : std::strcmp(magic, "P5") == 0 ? 1 : 0;
    // Exactly one whitespace byte is skipped, because a sample may itself look like whitespace.
    // With "P6 45 37 255" and a newline, consumed is 12 and the samples start at 13.
    const size_t start = static_cast<size_t>(consumed) + 1;
    // A maximum of 255 means one byte per sample, as the comparison needs. The check on start
    // keeps the range copied below inside the file.
    if (maximum != 255 || pnm.components == 0 || start > bytes.size()) return Pnm{};
    pnm.samples.assign(bytes.begin() + start, bytes.end());
    return pnm;
}

void expectPnmPicture(const Image& image, const std::string& pnmPath) {
    const Pnm pnm = readPnm(pnmPath);
    ASSERT_GT(pnm.components, 0) << pnmPath;
    // The PNM is dressed as a libjpeg decode, since its rows also run from the top, so
    // expectPicture can do the flip and the comparison.
    jpeg_codec::Decoded reference;
    reference.ok = true;
    reference.width = pnm.width;
    reference.height = pnm.height;
    reference.components = pnm.components;
    reference.rows = pnm.samples;
    // Missing or extra bytes after the header both fail here; a 45 by 37 colour file needs exactly
    // 4995 samples.
    ASSERT_EQ(reference.rows.size(), static_cast<size_t>(pnm.width) * pnm.height * pnm.components);
    expectPicture(image, reference);
}

// Small files written by ImageMagick, against its own decode of them
// (scripts/make_jpeg_fixtures.sh). It decodes through the same libjpeg, so the
// pixels must agree exactly.
TEST(JpegReading, ImageMagickFilesDecodeAsImageMagickDecodesThem) {
    const char* names[] = {"magick_colour", "magick_grey", "magick_progressive", "magick_progressive_grey"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string base = testing_support::sourcePath(std::string("tests/fixtures/jpeg/") + name);
        Image image;
        ASSERT_TRUE(loadJpeg(image, (base + ".jpg").c_str()).ok());
        // Neither 45 nor 37 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly used.
        EXPECT_EQ(image.width, 45);
        EXPECT_EQ(image.height, 37);
        expectPnmPicture(image, base + (image.components == 1 ? ".pgm" : ".ppm"));
    }
}

class RealJpegFiles : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests below may assume that the
    // files exist.
    void SetUp() override {
        if (!testing_support::testdataAvailable()) GTEST_SKIP() << "shared test data not found beside the project";
    }
    static std::string path(const std::string& name) { return testing_support::testdataPath("jpeg/" + name); }
};

TEST_F(RealJpegFiles, BaselineFileDecodesLikeDjpeg) {
    Image image;
    ASSERT_TRUE(loadJpeg(image, path("libjpeg-turbo-testorig.jpg").c_str()).ok());
    EXPECT_EQ(image.width, 227);
    EXPECT_EQ(image.height, 149);
    expectPnmPicture(image, path("libjpeg-turbo-testorig.decoded.ppm"));
}

TEST_F(RealJpegFiles, OutcomesOfOtherProducersFiles) {
    // In refused cases the size, components and pictureScan are 0 and are not looked at, because
    // the loop moves on once the record is found unchanged.
    struct Case {
        const char* name;
        int result;
        int width;
        int height;
        int components;
        int pictureScan;  // 0: the whole file's picture; otherwise the picture after this scan
        const char* printed;
    };
    const Case cases[] = {
        {"hopper.jpg", 1, 128, 128, 3, 0, ""},  // written by Photoshop
        {"hopper_gray.jpg", 1, 128, 128, 1, 0, ""},
        {"libjpeg-turbo-testimgint.jpg", 1, 227, 149, 3, 0, ""},
        {"libjpeg-turbo-testimgari.jpg", 1, 227, 149, 3, 0, ""},  // arithmetic coding
        // Progressive, cut inside its tenth scan: the picture of the nine before it.
        {"truncated_jpeg.jpg", 1, 100, 100, 3, 9, "Premature end of JPEG file\n"},
        {"pil_sample_cmyk.jpg", 0, 0, 0, 0, 0, ""},
        {"libjpeg-turbo-monkey12.jpg", 0, 0, 0, 0, 0, ""},  // 12-bit samples
        {"junk_jpeg_header.jpg", 0, 0, 0, 0, 0, ""},        // junk before the start marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        fillSentinel(image);
        const uint8_t* before = image.pixels.get();
        StandardErrorCapture errors;
        ImageReading reading;
        // This goes through loadImage with the reader registered for ".jpg", so that an
        // ImageReading can be passed along and its warning checked.
        ASSERT_EQ(loadImage(image, path(c.name).c_str(), *findReader(".jpg"), &reading).ok(), c.result);
        // This is checked for refused files as well: they must leave no message, here or on
        // standard error.
        EXPECT_EQ(reading.printed, c.printed);
        EXPECT_EQ(errors.text(), "");
        if (c.result == 0) {
            expectSentinel(image, before);
            continue;
        }
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.components, c.components);
        // For the truncated file the reference is decoded from the same truncated bytes, stopped
        // after scan 9; there is no whole file to compare with.
        expectPicture(image, jpeg_codec::decodeJpeg(testing_support::readFileBytes(path(c.name)), c.pictureScan));
    }
}

}  // namespace
