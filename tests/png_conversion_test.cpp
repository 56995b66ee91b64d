// End-to-end runs of the built program on PNG normal maps: 8-bit files give
// what a TGA of the same pixels gives, 16-bit files are decoded whole, and
// refused files leave everything as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/map_conversion.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "tests/png_codec.h"
#include "tests/test_support.h"

using namespace testing_support;
using png_codec::EncodeRequest;

namespace {

// Normal-map colours with relief, top row first: a bump field like
// bumpyNormalMap's, in `channels` samples of 0..top (alpha last).
std::vector<uint16_t> bumpySamples(int width, int height, int channels, int top) {
    std::vector<uint16_t> samples;
    // Samples are worked out on the 8-bit scale and stretched, so a top of 255 gives a scale of 1
    // and a top of 65535 gives 257, the exact ratio that maps 255 to 65535.
    const double scale = top / 255.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The sevenths here and the fifths in green are cut off at 8 bits but survive at 16,
            // so deep samples are not mere multiples of 257. At x = 1, y = 1 red is 128 + 48 - 30
            // + 1/7 = 146.14: stored as 146 with a top of 255, and as 37558 rather than 146 * 257
            // = 37522 with a top of 65535. Red stays within 98 to 159 and green within 102 to 155,
            // so neither can overflow.
            const double r = 128 + ((x * 37 + y * 11) % 61) - 30 + ((x * y) % 7) / 7.0;
            const double g = 128 + ((x * 5 + y * 29) % 53) - 26 + ((x + 3 * y) % 5) / 5.0;
            samples.push_back(static_cast<uint16_t>(r * scale));
            samples.push_back(static_cast<uint16_t>(g * scale));
            samples.push_back(static_cast<uint16_t>(220 * scale));
            // The remainder by top + 1 keeps alpha within the sample range whatever the size of
            // the picture.
            if (channels == 4) samples.push_back(static_cast<uint16_t>((x * 3 + y) % (top + 1)));
        }
    }
    return samples;
}

// A palette of 256 normal-map colours, and pixels that index it.
Bytes normalPalette() {
    Bytes palette;
    for (int i = 0; i < 256; ++i) {
        // Red follows the low four bits of the index and green the high four, so no two entries
        // share a colour and a wrong index shows up in the output. Entry 37 has 5 and 2 there,
        // which gives 113, 98 and a blue of 202. The first 16 entries, all that a 4-bit picture
        // can use, differ in red while green stays at 88.
        palette.push_back(static_cast<uint8_t>(128 + (i % 16 - 8) * 5));
        palette.push_back(static_cast<uint8_t>(128 + (i / 16 - 8) * 5));
        palette.push_back(static_cast<uint8_t>(200 + i % 7));
    }
    return palette;
}

// Top-first samples of 8 bits as the bytes of a TGA (bottom row first).
Bytes tgaOf(const std::vector<uint16_t>& samples, int width, int height, int channels) {
    // Each sample is narrowed to its low byte, so callers must pass values of at most 255.
    const Bytes bytes(samples.begin(), samples.end());
    return makeTga(width, height, channels, reversedRows(bytes.data(), width, height, channels));
}

// One PNG variant to compare with a TGA. The name becomes the file name and labels failures. The
// transparency bytes are a raw tRNS chunk: three big-endian 16-bit samples for truecolour, or one
// alpha for each palette entry from the first on.
struct Layout {
    std::string name;
    int width;
    int height;
    int colourType;
    int bitDepth;
    bool interlaced;
    bool colourChunks;
    Bytes transparency;
};

// The PNG of a layout, and the TGA of the same pixels.
void makeBoth(const Layout& layout, Bytes& png, Bytes& tga) {
    EncodeRequest request;
    request.width = layout.width;
    request.height = layout.height;
    request.colourType = layout.colourType;
    request.bitDepth = layout.bitDepth;
    request.interlaced = layout.interlaced;
    request.colourChunks = layout.colourChunks;
    request.transparency = layout.transparency;
    // A palette picture is built twice in one pass: the indexes go into the PNG, and the colours
    // they stand for go into a three-channel TGA.
    if (layout.colourType == SPNG_COLOR_TYPE_INDEXED) {
        const Bytes palette = normalPalette();
        const int entries = 1 << layout.bitDepth;
        std::vector<uint16_t> indexes;
        std::vector<uint16_t> colours;
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < layout.width; ++x) {
                // The remainder keeps the index inside the palette of this bit depth. At 4 bits, x
                // = 3, y = 2 gives 21 + 6 + 1 = 28, then 28 % 16 = 12, so the TGA gets bytes 36 to
                // 38 of the palette: 148, 88, 205.
                const int index = (x * 7 + y * 3 + (x * y) % 5) % entries;
                indexes.push_back(static_cast<uint16_t>(index));
                for (int s = 0; s < 3; ++s) colours.push_back(palette[index * 3 + s]);
            }
        }
        // The palette is cut to what the bit depth can address, 16 entries or 48 bytes at 4 bits,
        // because PNG allows no more entries than that.
        request.palette.assign(palette.begin(), palette.begin() + entries * 3);
        png = png_codec::encodePng(request, indexes);
        tga = tgaOf(colours, layout.width, layout.height, 3);
        return;
    }
    // Only a real alpha channel makes a four-channel TGA. An RGB layout with a transparent colour
    // is still compared with three channels, so its tRNS chunk must leave the result unchanged.
    const int channels = layout.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4 : 3;
    const std::vector<uint16_t> samples = bumpySamples(layout.width, layout.height, channels, 255);
    png = png_codec::encodePng(request, samples);
    tga = tgaOf(samples, layout.width, layout.height, channels);
}

}  // namespace

// Converts the same pixels once from PNG and once from TGA and compares the written files, so the
// TGA path serves as the reference and no expected bytes are stored.
TEST(PngConversion, EightBitPngGivesTheBytesOfATgaOfTheSamePixels) {
    // The TGAs carry neither transparency nor colour chunks, so a reader that applied the gamma,
    // or turned tRNS into alpha, would feed different pixels to the conversion. The six bytes of
    // rgb_transparent_colour spell the colour 128, 128, 220.
    const std::vector<Layout> layouts = {
        {"rgb", 32, 32, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, false, {}},
        {"rgba", 32, 32, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, false, {}},
        {"rgb_interlaced", 32, 32, SPNG_COLOR_TYPE_TRUECOLOR, 8, true, false, {}},
        {"rgba_interlaced_colour_chunks", 16, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true, true, {}},
        {"rgb_transparent_colour", 16, 16, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, false, {0, 128, 0, 128, 0, 220}},
        {"palette", 32, 32, SPNG_COLOR_TYPE_INDEXED, 8, false, false, {}},
        {"palette_transparency", 16, 16, SPNG_COLOR_TYPE_INDEXED, 8, false, false, {0, 100, 255}},
        {"palette_4_bits_interlaced", 16, 16, SPNG_COLOR_TYPE_INDEXED, 4, true, false, {}},
        {"wide", 64, 16, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, false, {}},
        {"tall", 8, 32, SPNG_COLOR_TYPE_INDEXED, 8, false, false, {}},
    };
    TempDir dir;
    // Both runs write files of the same names, so each needs a directory of its own.
    ASSERT_EQ(system(("mkdir " + dir.file("png") + " " + dir.file("tga")).c_str()), 0);
    std::vector<std::string> pngArguments;
    std::vector<std::string> tgaArguments;
    std::string pngLines = banner;
    std::string tgaLines = banner;
    std::vector<Bytes> pngs;
    for (const Layout& layout : layouts) {
        Bytes png;
        Bytes tga;
        makeBoth(layout, png, tga);
        // The encoder helper returns no bytes when libspng fails; stopping here names the layout
        // instead of leaving a puzzling mismatch later.
        ASSERT_FALSE(png.empty()) << layout.name;
        writeFileBytes(dir.file("png/" + layout.name + ".png"), png);
        writeFileBytes(dir.file("tga/" + layout.name + ".tga"), tga);
        pngs.push_back(png);
        pngArguments.push_back(layout.name + ".png");
        tgaArguments.push_back(layout.name + ".tga");
        pngLines += layout.name + ".png - " + layout.name + ".tga\n";
        // A TGA source has the same name as its result and is replaced by it, which is why only
        // the PNG sources are kept for comparison after the runs.
        tgaLines += layout.name + ".tga - " + layout.name + ".tga\n";
    }

    const CommandResult fromPng = runDunerise(pngArguments, dir.file("png"));
    const CommandResult fromTga = runDunerise(tgaArguments, dir.file("tga"));
    EXPECT_EQ(fromPng.out, pngLines);
    // Dropping transparency or colour chunks must not cause a message either.
    EXPECT_EQ(fromPng.err, "");
    EXPECT_EQ(fromPng.exitStatus, 0);
    EXPECT_EQ(fromTga.out, tgaLines);
    for (size_t i = 0; i < layouts.size(); ++i) {
        const std::string& name = layouts[i].name;
        EXPECT_EQ(readFileBytes(dir.file("png/" + name + ".tga")), readFileBytes(dir.file("tga/" + name + ".tga")))
            << name;
        // The PNG source must still hold the bytes it had before the run.
        EXPECT_EQ(readFileBytes(dir.file("png/" + name + ".png")), pngs[i]) << name;
    }
}

// Runs the program on a 16-bit PNG, then repeats the conversion in this process on a record filled
// by hand, and expects the same bytes from both.
TEST(PngConversion, SixteenBitPngIsDecodedAtFullPrecision) {
    ProcessStateGuard guard;
    const int width = 32;
    const int height = 16;
    std::vector<uint16_t> samples = bumpySamples(width, height, 3, 65535);
    // Near grey at 16 bits: flat, written as 128, 128, 128.
    samples[0] = 32896 + 900;
    // 32896 is 128 * 257, the 16-bit form of 128. Rounded to 8 bits the three samples would be
    // 132, 125 and 134, so the 128s checked at the end cannot come from plain rounding.
    samples[1] = 32896 - 700;
    samples[2] = 32896 + 1500;
    EncodeRequest request;
    request.width = width;
    request.height = height;
    request.bitDepth = 16;
    // The hand-made record below takes the samples as they are, so applying these chunks would
    // break the match.
    request.colourChunks = true;
    const Bytes png = png_codec::encodePng(request, samples);
    TempDir dir;
    // The capital extension checks that PNG files are recognised whatever the case, and that the
    // result still ends in a small .tga.
    writeFileBytes(dir.file("Deep.PNG"), png);
    const CommandResult result = runDunerise({"Deep.PNG"}, dir.path());
    EXPECT_EQ(result.out, banner + "Deep.PNG - Deep.tga\n");
    EXPECT_EQ(result.exitStatus, 0);
    // The exact list also shows that no temporary file stays behind.
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"Deep.PNG", "Deep.tga"}));
    Image written;
    ASSERT_TRUE(loadTga(written, dir.file("Deep.tga").c_str()).ok());
    ASSERT_EQ(written.components, 4);

    // The same conversion in this process, from samples laid out by hand:
    // colour bytes rounded from the samples, the normals from the samples.
    Image expected;
    shapeImage(expected, width, height, 3);
    expected.wideColour.reset(new uint16_t[static_cast<size_t>(width) * height * 3]);
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * 3; ++i) {
            // The record holds the bottom row first while the samples start at the top, so row 0
            // takes sample row 15.
            const uint16_t v = samples[static_cast<size_t>(height - 1 - y) * width * 3 + i];
            expected.wideColour[static_cast<size_t>(y) * width * 3 + i] = v;
            // Dividing by 257 maps 65535 to exactly 255, and adding a half before the cut rounds
            // to nearest; the largest sum, 255.5, still fits a byte.
            expected.pixels[static_cast<size_t>(y) * width * 3 + i] = static_cast<uint8_t>(v / 257.0 + 0.5);
        }
    }
    Image rounded;  // the same map rounded to 8 bits
    const Bytes roundedFile = tgaOf(
        std::vector<uint16_t>(expected.pixels.get(), expected.pixels.get() + width * height * 3), width, height, 3);
    ASSERT_TRUE(readTga(rounded, roundedFile.data(), tga::headerSize + width * height * 3).ok());
    PoissonSolver solver;
    // The conversion replaces the pixels of the record it is given, so the comparison has to come
    // after it.
    ASSERT_TRUE(convertMap(expected, Settings(), solver).converted());
    ASSERT_TRUE(convertMap(rounded, Settings(), solver).converted());
    const Bytes got(written.pixels.get(), written.pixels.get() + imageBytes(written));
    EXPECT_EQ(got, Bytes(expected.pixels.get(), expected.pixels.get() + imageBytes(expected)));
    EXPECT_NE(got, Bytes(rounded.pixels.get(), rounded.pixels.get() + imageBytes(rounded)));
    // The flat pixel is the file's top-left one: the record's last row.
    const size_t topLeft = static_cast<size_t>(height - 1) * width * 4;
    // The offset is 15 * 32 * 4 = 1920, with four bytes a pixel because the result has four
    // components although the source had three.
    EXPECT_EQ(got[topLeft], 128);
    EXPECT_EQ(got[topLeft + 1], 128);
    EXPECT_EQ(got[topLeft + 2], 128);
}

// Puts one file for each kind of refusal into a directory, converts them all in one run, and
// checks the lines, the messages and that the directory is unchanged.
TEST(PngConversion, RefusedPngsWriteNothingAndSayWhy) {
    TempDir dir;
    EncodeRequest grey;
    grey.colourType = SPNG_COLOR_TYPE_GRAYSCALE;
    grey.bitDepth = 16;
    writeFileBytes(dir.file("bump.png"), png_codec::encodePng(grey, std::vector<uint16_t>(64, 1000)));
    // The same picture as bump.png: only the name differs, and that alone must add the hint about
    // height files to the message.
    writeFileBytes(dir.file("wall_height.png"), png_codec::encodePng(grey, std::vector<uint16_t>(64, 1000)));
    grey.heightRange = "3.5";
    writeFileBytes(dir.file("renamed.png"), png_codec::encodePng(grey, std::vector<uint16_t>(64, 1000)));
    EncodeRequest greyAlpha;
    greyAlpha.colourType = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    // 128 samples are 8 x 8 pixels of two channels.
    writeFileBytes(dir.file("ga.png"), png_codec::encodePng(greyAlpha, std::vector<uint16_t>(128, 10)));
    EncodeRequest colour;
    Bytes damaged = png_codec::encodePng(colour, bumpySamples(8, 8, 3, 255));
    const png_codec::Chunk data = png_codec::findChunk(damaged, "IDAT");
    // A chunk's data starts 8 bytes after its offset, behind length and type, so this flips one
    // bit in the third data byte. The stored checksum stays as it was and no longer matches.
    damaged[data.offset + 10] ^= 0x40;
    writeFileBytes(dir.file("damaged.png"), damaged);
    Bytes cut = png_codec::encodePng(colour, bumpySamples(8, 8, 3, 255));
    cut.resize(cut.size() / 2);
    writeFileBytes(dir.file("cut.png"), cut);
    colour.width = 48;
    writeFileBytes(dir.file("uneven.png"), png_codec::encodePng(colour, bumpySamples(48, 8, 3, 255)));
    // A header announcing 65535 x 65535 pixels of 16-bit colour before 8 x 8 of data.
    colour.width = 8;
    colour.bitDepth = 16;
    Bytes huge = png_codec::encodePng(colour, bumpySamples(8, 8, 3, 65535));
    const png_codec::Chunk header = png_codec::findChunk(huge, "IHDR");
    // 8 and 12 are where the width and height fields start, counted from the chunk's offset. Each
    // holds 0, 0, 0, 8, and setting its two low bytes makes it 65535.
    for (const size_t field : {size_t{8}, size_t{12}}) {
        huge[header.offset + field + 2] = 0xFF;
        huge[header.offset + field + 3] = 0xFF;
    }
    // The checksum covers the type and the data but not the length field, hence the start at 4 and
    // the 4 extra bytes. It must be made anew, or the file would be refused as damaged before its
    // size counted. It is stored big-endian right after the data.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, huge.data() + header.offset + 4, header.length + 4));
    for (int b = 0; b < 4; ++b) huge[header.offset + 8 + header.length + b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
    writeFileBytes(dir.file("huge.png"), huge);

    const std::vector<std::string> before = listFilesRecursively(dir.path());
    std::vector<Bytes> contents;
    for (const std::string& name : before) contents.push_back(readFileBytes(dir.file(name)));
    // absent.png was never written. It comes last, and every name before it must still get its own
    // line, so one refusal does not end the run.
    const CommandResult result = runDunerise({"-verbose", "1", "bump.png", "wall_height.png", "renamed.png", "ga.png",
                                              "damaged.png", "cut.png", "uneven.png", "huge.png", "absent.png"},
                                             dir.path());
    EXPECT_EQ(result.out, banner +
                              "bump.png - ERROR\nwall_height.png - ERROR\n"
                              "renamed.png - passed over (a height file of this tool)\nga.png - ERROR\n"
                              "damaged.png - ERROR\ncut.png - ERROR\nuneven.png - ERROR\nhuge.png - ERROR\n"
                              "absent.png - ERROR\n");
    // One failed file is enough for a status of 1, even though renamed.png is not an error.
    EXPECT_EQ(result.exitStatus, 1);
    const std::string grey1 = "a normal map needs three or four channels; this one has 1";
    const std::string height = "; it looks like a height file that -heightfile wrote, not a normal map";
    // The line break right after the text matters: it proves that the height file hint is not
    // added for an ordinary name.
    EXPECT_NE(result.err.find("bump.png: " + grey1 + "\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("wall_height.png: " + grey1 + height + "\n"), std::string::npos) << result.err;
    // A height file of ours by another name is told by its chunk, and passed over.
    EXPECT_EQ(result.err.find("renamed.png: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ga.png: a normal map needs three or four channels; this one has 2\n"),
              std::string::npos);
    // Only the start is compared, since the reason that follows depends on where decoding fails.
    EXPECT_NE(result.err.find("damaged.png: not a readable PNG: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cut.png: not a readable PNG: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("uneven.png: not a power of two on each side: 48 x 8 (-anysize 1 pads it to 64 x 8, "
                              "-tile 1 takes it as it is)\n"),
              std::string::npos);
    // Refused from its header, by the largest side the conversion takes.
    EXPECT_NE(result.err.find("huge.png: larger than 16384 pixels a side: 65535 x 65535\n"), std::string::npos)
        << result.err;
    // Stops here if a file was added or lost, before the contents are compared name by name.
    ASSERT_EQ(listFilesRecursively(dir.path()), before);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(readFileBytes(dir.file(before[i])), contents[i]) << before[i];
}

TEST(PngConversion, ABakedPngMapGivesWhatItsPixelsInATgaGive) {
    const std::string source = testdataPath("normal-height/toy_box_normal.png");
    // Without the shared data the test is skipped, but once the data is there a missing map is a
    // failure.
    if (!testdataAvailable()) GTEST_SKIP() << "no shared test data beside the project: the baked PNG map not checked";
    ASSERT_TRUE(fileExists(source)) << source;
    Bytes pixels;
    // An independent decoder supplies the reference pixels, so the program's PNG reader is not
    // checked against itself.
    if (!decodeWithImageMagick(source, 256, 256, 3, pixels)) {
        GTEST_SKIP() << "ImageMagick's convert is not on the PATH (scripts/install-deps.sh installs it)";
    }
    TempDir dir;
    writeFileBytes(dir.file("toy_box_normal.png"), readFileBytes(source));
    // The PNG run writes toy_box_normal.tga beside its source, so the TGA input of that name needs
    // another directory.
    ASSERT_EQ(system(("mkdir " + dir.file("tga")).c_str()), 0);
    writeFileBytes(dir.file("tga/toy_box_normal.tga"), makeTga(256, 256, 3, pixels));
    const CommandResult fromPng = runDunerise({"toy_box_normal.png"}, dir.path());
    const CommandResult fromTga = runDunerise({"toy_box_normal.tga"}, dir.file("tga"));
    EXPECT_EQ(fromPng.out, banner + "toy_box_normal.png - toy_box_normal.tga\n");
    EXPECT_EQ(fromTga.out, banner + "toy_box_normal.tga - toy_box_normal.tga\n");
    EXPECT_EQ(readFileBytes(dir.file("toy_box_normal.tga")), readFileBytes(dir.file("tga/toy_box_normal.tga")));
}
