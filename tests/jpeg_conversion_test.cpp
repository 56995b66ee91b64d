// End-to-end runs of the built program on JPEG normal maps: the console line,
// the TGA written beside the JPEG, and the JPEG left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/map_conversion.h"
#include "image/image.h"
#include "tests/jpeg_codec.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// Only size and layout are set here; the rest keeps the defaults of EncodeRequest, so a caller
// that wants another kind of file changes the returned request, as the grey case below does.
jpeg_codec::EncodeRequest request(int width, int height, jpeg_codec::ScanLayout layout) {
    jpeg_codec::EncodeRequest r;
    r.width = width;
    r.height = height;
    r.layout = layout;
    return r;
}

Bytes normalMapJpeg(int width, int height, jpeg_codec::ScanLayout layout = jpeg_codec::ScanLayout::single) {
    return jpeg_codec::encodeJpeg(request(width, height, layout), ridgeNormalPixels(width, height));
}

// What the tool must write for this JPEG: its picture through the depth pipeline.
void expectConvertedFrom(const std::string& jpegPath, const std::string& tgaPath) {
    // The expected picture is decoded from the JPEG on disk after the run, so a caller that needs
    // the JPEG unchanged must check its bytes separately.
    Image expected;
    ASSERT_TRUE(loadJpeg(expected, jpegPath.c_str()).ok());
    PoissonSolver solver;
    // convertMap works in place: expected goes in as the decoded normal map and comes out as the
    // depth result. Default Settings match the runs in this file, which pass no options.
    ASSERT_TRUE(convertMap(expected, Settings(), solver).converted());
    Image written;
    ASSERT_TRUE(loadTga(written, tgaPath.c_str()).ok());
    EXPECT_EQ(written.components, 4);
    EXPECT_EQ(written.width, expected.width);
    EXPECT_EQ(written.height, expected.height);
    // Equal dimensions and components are only expected above, but the byte count is asserted, so
    // pictures of different sizes stop here and are not compared byte by byte.
    ASSERT_EQ(imageBytes(written), imageBytes(expected));
    const Bytes got(written.pixels.get(), written.pixels.get() + imageBytes(written));
    const Bytes want(expected.pixels.get(), expected.pixels.get() + imageBytes(expected));
    EXPECT_EQ(got, want);
    // The ridge gives the depth some relief.
    bool varies = false;
    // The fourth byte of each pixel sits at 3, 7, 11 and so on. The loop starts at the second
    // pixel and compares each with the first, so a constant fourth channel fails even if both
    // pictures agree.
    for (int32_t i = 7; i < imageBytes(written); i += 4) varies = varies || got[i] != got[3];
    EXPECT_TRUE(varies);
}

}  // namespace

TEST(JpegConversion, WallJpgIsWrittenAsATgaBesideIt) {
    TempDir dir;
    ASSERT_EQ(system(("mkdir -p " + dir.file("maps")).c_str()), 0);
    const Bytes jpeg = normalMapJpeg(64, 32);
    ASSERT_FALSE(jpeg.empty());
    writeFileBytes(dir.file("maps/Wall.JPG"), jpeg);

    // The program runs inside the temporary folder with a relative path. The expected line names
    // the files without "maps/", while the TGA must still appear in that folder.
    const CommandResult result = runDunerise({"maps/Wall.JPG"}, dir.path());
    EXPECT_EQ(result.out, banner + "Wall.JPG - Wall.tga\n");
    EXPECT_EQ(result.err, "");
    // The whole listing is compared, so a leftover temporary or a TGA written elsewhere fails too.
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"maps/Wall.JPG", "maps/Wall.tga"}));
    EXPECT_EQ(readFileBytes(dir.file("maps/Wall.JPG")), jpeg);
    expectConvertedFrom(dir.file("maps/Wall.JPG"), dir.file("maps/Wall.tga"));
}

// A ".jpeg" name in any case is read as ".jpg" is; the ".jpeg" gives way to ".tga".
TEST(JpegConversion, JpegExtensionIsReadAsJpg) {
    TempDir dir;
    const Bytes jpeg = normalMapJpeg(32, 32);
    ASSERT_FALSE(jpeg.empty());
    // All three names hold the same bytes, so the three TGAs must be identical. That lets one
    // comparison with the pipeline, on a.tga, stand for all of them.
    for (const char* name : {"a.jpeg", "b.JPEG", "c.jpg"}) writeFileBytes(dir.file(name), jpeg);

    const CommandResult result = runDunerise({"a.jpeg", "b.JPEG", "c.jpg"}, dir.path());
    EXPECT_EQ(result.out, banner + "a.jpeg - a.tga\nb.JPEG - b.tga\nc.jpg - c.tga\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"a.jpeg", "a.tga", "b.JPEG", "b.tga", "c.jpg", "c.tga"}));
    EXPECT_EQ(readFileBytes(dir.file("a.jpeg")), jpeg);
    EXPECT_EQ(readFileBytes(dir.file("a.tga")), readFileBytes(dir.file("c.tga")));
    EXPECT_EQ(readFileBytes(dir.file("b.tga")), readFileBytes(dir.file("c.tga")));
    expectConvertedFrom(dir.file("a.jpeg"), dir.file("a.tga"));
}

// Its complete scans make a picture; the warning goes to standard error and
// the console line is the ordinary one.
TEST(JpegConversion, ProgressiveMapCutShortIsConvertedFromItsCompleteScans) {
    TempDir dir;
    const Bytes whole = normalMapJpeg(32, 32, jpeg_codec::ScanLayout::simpleProgression);
    const std::vector<size_t> sos = jpeg_codec::startOfScanOffsets(whole);
    // The cut needs sos[5], the start of the sixth scan. Offsets count from 0, so sos[4] starts
    // the fifth scan and the midpoint leaves four whole scans.
    ASSERT_GE(sos.size(), 6u);
    const Bytes cut(whole.begin(), whole.begin() + (sos[4] + sos[5]) / 2);  // inside the fifth scan
    writeFileBytes(dir.file("cut.jpg"), cut);

    const CommandResult result = runDunerise({"cut.jpg"}, dir.path());
    EXPECT_EQ(result.out, banner + "cut.jpg - cut.tga\n");
    EXPECT_EQ(result.err, "Premature end of JPEG file\n");
    // Both sides read the same cut file through the same reader, so this checks the program's path
    // from file to TGA and not which scans the reader kept.
    expectConvertedFrom(dir.file("cut.jpg"), dir.file("cut.tga"));
}

TEST(JpegConversion, RefusedJpegsPrintErrorAndWriteNothing) {
    TempDir dir;
    jpeg_codec::EncodeRequest grey = request(16, 16, jpeg_codec::ScanLayout::single);
    // A one-component JPEG is refused here as a map, although its file is sound.
    grey.inputComponents = 1;
    grey.inputSpace = JCS_GRAYSCALE;
    writeFileBytes(dir.file("grey.jpg"), jpeg_codec::encodeJpeg(grey));
    const Bytes progressive = normalMapJpeg(16, 16, jpeg_codec::ScanLayout::simpleProgression);
    const std::vector<size_t> sos = jpeg_codec::startOfScanOffsets(progressive);
    ASSERT_GE(sos.size(), 3u);
    // The midpoint of sos[1] and sos[2] lies in the second scan, so just one scan is complete,
    // which is too few for a picture.
    writeFileBytes(dir.file("cut.jpg"), Bytes(progressive.begin(), progressive.begin() + (sos[1] + sos[2]) / 2));
    // This file is complete and in colour; its width of 48 is not a power of two, unlike the sides
    // of the maps converted above.
    writeFileBytes(dir.file("wide.jpg"), normalMapJpeg(48, 32));

    const std::vector<std::string> before = listFilesRecursively(dir.path());
    for (const char* name : {"grey.jpg", "cut.jpg", "wide.jpg"}) {
        const CommandResult result = runDunerise({name}, dir.path());
        EXPECT_EQ(result.out, banner + name + " - ERROR\n");
        EXPECT_EQ(result.err, "") << name;
    }
    // Listings hold names only: this catches an added or removed file, not a changed one.
    EXPECT_EQ(listFilesRecursively(dir.path()), before);
}
