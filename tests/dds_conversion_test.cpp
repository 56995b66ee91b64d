// End-to-end runs of the built program on DDS normal maps: block-compressed
// maps of a known surface give a depth as close to it as an 8-bit map of the
// same surface does, uncompressed ones the bytes of a TGA of the same pixels,
// and refused files leave everything as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/dds_files.h"
#include "tests/made_surfaces.h"
#include "tests/test_support.h"

using namespace testing_support;
using namespace dds_files;

namespace {

// Both a multiple of 4, so BC blocks cover the map exactly, and a power of two, as the program
// demands of each side. The alpha bytes made further down also lean on 256: a pixel index cut to
// one byte is then the pixel's column.
constexpr int side = 256;

// Two hills and one hollow (the negative top) on a ripple of at most 3 either way. A bump is worth
// its full top at its centre and top / e, about 37 %, one radius away. The same function makes the
// normals and later judges the depth, so changing it moves both together.
double surface(double x, double y) {
    const auto bump = [&](double cx, double cy, double radius, double top) {
        return top * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (radius * radius));
    };
    return bump(70, 150, 36, 20) + bump(180, 60, 22, -10) + bump(190, 190, 45, 16) +
           3 * std::sin(x / 19.0) * std::cos(y / 27.0);
}

// The surface's normal map, R, G, B, top row first (as a DDS stores it).
Bytes topFirstNormals() {
    const Bytes bottomFirst = encodeSurface(side, surface, false);
    return reversedRows(bottomFirst.data(), side, side, 3);
}

// R, G, B, A for libsquish from the top-first normals, each pixel made by
// place(r, g, b, out).
template <typename Place>
Bytes rgbaOf(const Bytes& normals, const Place& place) {
    Bytes rgba;
    for (size_t p = 0; p < normals.size() / 3; ++p) {
        // Nothing is preset here, so place must write all four bytes, even for channels that a
        // format drops.
        uint8_t out[4];
        place(normals[3 * p], normals[3 * p + 1], normals[3 * p + 2], out);
        rgba.insert(rgba.end(), out, out + 4);
    }
    return rgba;
}

// The correlation of a result's depth bytes (bottom row first) with the surface.
double correlationWithSurface(const std::string& tga) {
    Image image;
    // The function returns a value, so a fatal ASSERT cannot be used. A file that fails to load is
    // recorded here, and one of the wrong shape scores 0 below, which the callers' lower bounds
    // then reject.
    EXPECT_TRUE(loadTga(image, tga.c_str()).ok()) << tga;
    if (image.components != 4 || image.width != side || image.height != side) return 0;
    std::vector<double> depth, truth;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Depth is the fourth byte of a pixel: x = 1, y = 2 reads byte (2 * 256 + 1) * 4 + 3 =
            // 2055. Row 0 is the bottom row and is paired with y = 0 of the surface.
            depth.push_back(image.pixels[(static_cast<size_t>(y) * side + x) * 4 + 3]);
            truth.push_back(surface(x, y));
        }
    }
    // The sign is dropped, so a depth with heights and hollows swapped scores the same as an
    // upright one.
    return std::fabs(correlation(depth, truth));
}

}  // namespace

TEST(DdsConversion, CompressedMapsKeepTheDepthOfAnEightBitMap) {
    TempDir dir;
    const Bytes normals = topFirstNormals();
    // The reference is made from the same 8-bit normals as the compressed maps, turned back to
    // bottom row first, so block compression is the only difference between the inputs.
    writeFileBytes(dir.file("reference.tga"),
                   makeTga(side, side, 3, reversedRows(normals.data(), side, side, 3)));
    const Bytes xy = rgbaOf(normals, [](uint8_t r, uint8_t g, uint8_t, uint8_t* out) {
        out[0] = r, out[1] = g, out[2] = 0, out[3] = 255;
    });
    const Bytes bc5 = compress(xy, side, side, squish::kBc5);
    // Signed values v = x * 127, compressed as v + 128 and moved back down.
    const auto signedByte = [](uint8_t value) {
        // 0 becomes 1, 127 and 128 both become 128, and 255 stays 255. The result is never 0, so
        // moving it down by 128 gives -127 to 127.
        return static_cast<uint8_t>(std::lround((value / 127.5 - 1.0) * 127.0) + 128);
    };
    const Bytes signedXy = rgbaOf(normals, [&](uint8_t r, uint8_t g, uint8_t, uint8_t* out) {
        out[0] = signedByte(r), out[1] = signedByte(g), out[2] = 0, out[3] = 255;
    });
    const Bytes xInAlpha = rgbaOf(normals, [](uint8_t r, uint8_t g, uint8_t, uint8_t* out) {
        // Red is constant at 255 here; the verbose test below uses the same layout with red at 0.
        out[0] = 255, out[1] = g, out[2] = 0, out[3] = r;
    });
    const Bytes colour = rgbaOf(normals, [](uint8_t r, uint8_t g, uint8_t b, uint8_t* out) {
        out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
    });
    const struct {
        std::string name;
        Bytes file;
        // How far the map's correlation may fall below the reference's. BC1 gets more room because
        // it keeps X and Y in its 5:6:5 colour block, while the other maps have at least one of
        // them in an 8-bit alpha-style block.
        double allowance;
    } maps[] = {
        {"bc5_dx10", file(extended(83, side, side), bc5), 0.002},
        {"bc5_ati2", file(legacy("ATI2", side, side), bc5), 0.002},
        {"bc5_signed", file(extended(84, side, side), signedBc5(compress(signedXy, side, side, squish::kBc5))), 0.002},
        {"bc3_x_in_alpha", file(legacy("DXT5", side, side), compress(xInAlpha, side, side, squish::kDxt5)), 0.002},
        {"bc1", file(legacy("DXT1", side, side), compress(colour, side, side, squish::kDxt1)), 0.003},
    };
    // The surface's green points up, and the depth is compared as it comes.
    std::vector<std::string> arguments = {"-invertflags", "0", "reference.tga"};
    // Output lines are expected in argument order, so this text and the argument list must grow
    // together. The TGA is replaced by its own result.
    std::string lines = banner + "reference.tga - reference.tga\n";
    for (const auto& map : maps) {
        writeFileBytes(dir.file(map.name + ".dds"), map.file);
        arguments.push_back(map.name + ".dds");
        lines += map.name + ".dds - " + map.name + ".tga\n";
    }
    const CommandResult result = runDunerise(arguments, dir.path());
    // Fatal, because the comparisons below need every result file to have been written.
    ASSERT_EQ(result.out, lines);
    EXPECT_EQ(result.exitStatus, 0);
    const double reference = correlationWithSurface(dir.file("reference.tga"));
    // Guards the relative checks below: with a poor reference, equally poor maps would pass. A
    // reference of 0.995, for example, asks 0.993 of BC5 and 0.992 of BC1.
    EXPECT_GT(reference, 0.99);
    for (const auto& map : maps) {
        const double got = correlationWithSurface(dir.file(map.name + ".tga"));
        EXPECT_GE(got, reference - map.allowance) << map.name << ": " << got << " against " << reference;
    }
}

TEST(DdsConversion, UncompressedMapsGiveTheBytesOfATgaOfTheSamePixels) {
    TempDir dir;
    const Bytes normals = topFirstNormals();
    Bytes bgr, bgra;
    for (size_t p = 0; p < normals.size() / 3; ++p) {
        const uint8_t r = normals[3 * p], g = normals[3 * p + 1], b = normals[3 * p + 2];
        bgr.insert(bgr.end(), {b, g, r});
        // The index wraps at 256, giving an alpha ramp from 0 to 255 along each row. The RGBA copy
        // below must use the same alpha, since both are compared with one TGA.
        bgra.insert(bgra.end(), {b, g, r, static_cast<uint8_t>(p)});
    }
    Bytes rgba;
    for (size_t p = 0; p < normals.size() / 3; ++p) {
        rgba.insert(rgba.end(), {normals[3 * p], normals[3 * p + 1], normals[3 * p + 2], static_cast<uint8_t>(p)});
    }
    // The masks apply to a little-endian pixel value, so red at 0xFF0000 is the third byte and the
    // data runs b, g, r.
    writeFileBytes(dir.file("rgb.dds"), file(masked(24, 0xFF0000, 0xFF00, 0xFF, 0, side, side), bgr));
    writeFileBytes(dir.file("argb.dds"), file(masked(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, side, side), bgra));
    // The upper-case extension is deliberate: it must be recognised and still give rgba.tga.
    writeFileBytes(dir.file("rgba.DDS"), file(extended(28, side, side), rgba));
    // The _tga suffix keeps these results apart from rgb.tga and rgba.tga, which the DDS maps
    // write in the same run.
    writeFileBytes(dir.file("rgb_tga.tga"), makeTga(side, side, 3, reversedRows(normals.data(), side, side, 3)));
    writeFileBytes(dir.file("rgba_tga.tga"), makeTga(side, side, 4, reversedRows(rgba.data(), side, side, 4)));
    const CommandResult result =
        runDunerise({"rgb.dds", "argb.dds", "rgba.DDS", "rgb_tga.tga", "rgba_tga.tga"}, dir.path());
    EXPECT_EQ(result.out, banner +
                              "rgb.dds - rgb.tga\nargb.dds - argb.tga\nrgba.DDS - rgba.tga\n"
                              "rgb_tga.tga - rgb_tga.tga\nrgba_tga.tga - rgba_tga.tga\n");
    const Bytes fromTga = readFileBytes(dir.file("rgb_tga.tga"));
    EXPECT_EQ(readFileBytes(dir.file("rgb.tga")), fromTga);
    EXPECT_EQ(readFileBytes(dir.file("argb.tga")), readFileBytes(dir.file("rgba_tga.tga")));
    EXPECT_EQ(readFileBytes(dir.file("rgba.tga")), readFileBytes(dir.file("rgba_tga.tga")));
}

TEST(DdsConversion, VerboseSaysHowAMapWasReadAndWhyOneWasRefused) {
    TempDir dir;
    const Bytes normals = topFirstNormals();
    const Bytes xInAlpha = rgbaOf(normals, [](uint8_t r, uint8_t g, uint8_t, uint8_t* out) {
        out[0] = 0, out[1] = g, out[2] = 0, out[3] = r;
    });
    writeFileBytes(dir.file("dxt5nm.dds"), file(legacy("DXT5", side, side), compress(xInAlpha, side, side, squish::kDxt5)));
    Header volume = legacy("DXT1");
    volume.caps2 = volumeCaps;
    writeFileBytes(dir.file("volume.dds"), file(volume, Bytes(32, 0)));
    // A 256 x 256 map in this format needs 64 * 64 blocks of 16 bytes, 65536 in all, so 100 bytes
    // end far too early.
    writeFileBytes(dir.file("cut.dds"), file(legacy("ATI2", side, side), Bytes(100, 0)));
    Header dxt3 = legacy("DXT3");
    writeFileBytes(dir.file("dxt3.dds"), file(dxt3, Bytes(16, 0)));
    // 12 x 8 is 3 * 2 blocks of 8 bytes, exactly 48, so the data is complete and only the size can
    // be refused.
    writeFileBytes(dir.file("uneven.dds"), file(legacy("DXT1", 12, 8), Bytes(48, 0)));

    const std::vector<std::string> before = listFilesRecursively(dir.path());
    // The good map comes last, which shows that four refusals do not stop the run.
    const CommandResult result =
        runDunerise({"-verbose", "1", "volume.dds", "cut.dds", "dxt3.dds", "uneven.dds", "dxt5nm.dds"}, dir.path());
    EXPECT_EQ(result.out, banner +
                              "volume.dds - ERROR\ncut.dds - ERROR\ndxt3.dds - ERROR\nuneven.dds - ERROR\n"
                              "dxt5nm.dds - dxt5nm.tga\n");
    for (const std::string expected : {
             "volume.dds: not a DDS file that is read: a volume texture\n",
             "cut.dds: the file is cut short: it ends before its picture does\n",
             "dxt3.dds: not a DDS file that is read: the format DXT3 (BC1, BC3, BC5 and 8-bit channels are read)\n",
             "uneven.dds: not a power of two on each side: 12 x 8",
             "dxt5nm.dds: read as DXT5 with X in alpha and Y in green (red constant at 0), z rebuilt\n",
         }) {
        EXPECT_NE(result.err.find(expected), std::string::npos) << expected << "\n" << result.err;
    }
    std::vector<std::string> after = before;
    // One new file is allowed, the good map's result; a leftover from a refused map would make the
    // lists differ.
    after.push_back("dxt5nm.tga");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(listFilesRecursively(dir.path()), after);

    // A signed map stores an exact zero, which -flatbytes takes without a
    // search: here no pixel is flat, red is 38 / 127 and green 0 everywhere.
    Bytes tilted;
    // Four blocks cover 8 x 8 pixels. Each half of a block is two end values and six index bytes;
    // index 0 picks the first end value, so red is 38 and green 0 throughout.
    for (int block = 0; block < 4; ++block) tilted.insert(tilted.end(), {38, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    writeFileBytes(dir.file("snorm.dds"), file(extended(84, 8, 8), tilted));
    const CommandResult flat = runDunerise({"-verbose", "1", "-flatbytes", "1", "snorm.dds"}, dir.path());
    EXPECT_EQ(flat.out, banner + "snorm.dds - snorm.tga\n");
    EXPECT_NE(flat.err.find("snorm.dds: -flatbytes: a zero component is stored as red 128, green 128\n"),
              std::string::npos)
        << flat.err;

    // -holes takes a DDS map's holes by the z rule alone: in this BC3 map
    // blue is 0 in the top half, and alpha, 0 in the left half and 255 in
    // the right, marks none.
    Bytes halves;
    for (int block = 0; block < 4; ++block) {
        // Blocks run left to right, then down: 0 and 1 are the top half, 0 and 2 the left half.
        const uint8_t alpha = block % 2 == 0 ? 0 : 255;
        const uint16_t colour = block < 2 ? 0x8400 : 0x841F;  // red 132, green 130, blue 0 or 255
        // The colour is stored low byte first, 0x841F as 1F 84. All indices are 0, so every pixel
        // takes the first alpha and the first colour.
        halves.insert(halves.end(), {alpha, alpha, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(colour),
                                     static_cast<uint8_t>(colour >> 8), 0, 0, 0, 0, 0, 0});
    }
    writeFileBytes(dir.file("holes.dds"), file(legacy("DXT5", 8, 8), halves));
    const CommandResult holes = runDunerise({"-verbose", "1", "-holes", "1", "holes.dds"}, dir.path());
    EXPECT_EQ(holes.out, banner + "holes.dds - holes.tga\n");
    // Two of four blocks have blue 0, which is 32 of 64 pixels. Had alpha 0 counted as well, the
    // lower left block would have raised the share to 75 %.
    EXPECT_NE(holes.err.find("holes.dds: -holes: 50.0 % of the pixels are holes (blue at or below the middle; the "
                             "alpha channel is no mask)\n"),
              std::string::npos)
        << holes.err;
}
