// Files whose headers announce pictures or entries far beyond what the tool
// handles: each is refused without the memory it announces ever being taken,
// neither touched (resident) nor reserved (virtual).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/map_conversion.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "support/archive_access.h"
#include "tests/array_allocation_probe.h"
#include "tests/jpeg_codec.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

constexpr bool sanitized = underAddressSanitizer || underThreadSanitizer;

// Generous next to the files involved (at most a few hundred KiB) and tiny
// next to what they announce (4 GiB and more).
constexpr long residentBoundKb = 64 * 1024;
constexpr long virtualBoundKb = 256 * 1024;

Bytes hugeTga() {
    Bytes file = makeTgaFile(TgaHeader{tga::trueColour, 32, 65535, 65535});
    file.resize(file.size() + 64, 0x80);
    return file;
}

// A normal map one row high: padding it would make it 32768 x 32768.
Bytes longTga() {
    Bytes file = makeTgaFile(TgaHeader{tga::trueColour, 24, 32768, 1});
    for (int x = 0; x < 32768; ++x) file.insert(file.end(), {230, 128, static_cast<uint8_t>(128 + x % 40)});
    return file;
}

// A real JPEG file whose frame header is changed to announce 65500 x 65500,
// cut a little after its scan begins.
Bytes hugeJpeg() {
    jpeg_codec::EncodeRequest request;
    request.width = 16;
    request.height = 16;
    Bytes file = jpeg_codec::encodeJpeg(request);
    for (size_t at = 2; at + 9 < file.size();) {
        const int marker = file[at + 1];
        const size_t length = static_cast<size_t>(file[at + 2]) << 8 | file[at + 3];
        if (marker == 0xC0) {
            file[at + 5] = 65500 >> 8;
            file[at + 6] = 65500 & 0xFF;
            file[at + 7] = 65500 >> 8;
            file[at + 8] = 65500 & 0xFF;
        }
        if (marker == 0xDA) {
            file.resize(at + 2 + length + 32);
            return file;
        }
        at += 2 + length;
    }
    return {};
}

// A zip archive whose one entry claims 4 GiB uncompressed.
Bytes hugeZip(const std::string& path) {
    EXPECT_TRUE(writeZipArchive(path, {{"big_local.tga", Bytes(300, 0x41)}}));
    Bytes zip = readFileBytes(path);
    const uint32_t claimed = 0xFFFFFFFFu;
    for (size_t at = 0; at + 30 <= zip.size(); ++at) {
        uint32_t signature;
        std::memcpy(&signature, &zip[at], 4);
        if (signature == 0x04034b50) std::memcpy(&zip[at + 22], &claimed, 4);
        if (signature == 0x02014b50) std::memcpy(&zip[at + 24], &claimed, 4);
    }
    writeFileBytes(path, zip);
    return zip;
}

long statusFieldKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

struct Measured {
    bool finished = false;
    bool refused = false;
    long residentGrowthKb = 0;  // growth of the peak resident size while the work ran
    long virtualGrowthKb = 0;   // growth of the peak virtual size
};

// Runs the work in a child process, whose peak sizes start from where the
// test process stands, and reports how far they grew.
Measured measureInChild(const std::function<bool()>& refuses) {
    Measured measured;
    int channel[2];
    if (pipe(channel) != 0) return measured;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Measured inside;
        const long residentBefore = statusFieldKb("VmHWM");
        const long virtualBefore = statusFieldKb("VmPeak");
        inside.refused = refuses();
        inside.residentGrowthKb = statusFieldKb("VmHWM") - residentBefore;
        inside.virtualGrowthKb = statusFieldKb("VmPeak") - virtualBefore;
        inside.finished = residentBefore >= 0 && virtualBefore >= 0;
        _exit(write(channel[1], &inside, sizeof inside) == static_cast<ssize_t>(sizeof inside) ? 0 : 1);
    }
    close(channel[1]);
    if (read(channel[0], &measured, sizeof measured) != static_cast<ssize_t>(sizeof measured)) measured = Measured();
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return measured;
}

void expectSmall(const Measured& measured, const std::string& what) {
    ASSERT_TRUE(measured.finished) << what;
    EXPECT_TRUE(measured.refused) << what;
    std::printf("%s: peak resident +%ld KiB, peak virtual +%ld KiB\n", what.c_str(), measured.residentGrowthKb,
                measured.virtualGrowthKb);
    EXPECT_LT(measured.residentGrowthKb, residentBoundKb) << what;
    // The sanitizer's own allocator reserves address space in large blocks.
    if (!sanitized) {
        EXPECT_LT(measured.virtualGrowthKb, virtualBoundKb) << what;
    }
}

}  // namespace

TEST(SizeLimits, TgaHeaderOf65535By65535By32Bits) {
    const Bytes file = hugeTga();
    expectSmall(measureInChild([&] {
                    Image image;
                    return !readTga(image, file.data(), static_cast<int32_t>(file.size())).ok();
                }),
                "TGA 65535 x 65535 x 32");
}

TEST(SizeLimits, JpegHeaderOf65500By65500) {
    const Bytes file = hugeJpeg();
    ASSERT_FALSE(file.empty());
    expectSmall(measureInChild([&] {
                    Image image;
                    return !readJpeg(image, file.data(), static_cast<int32_t>(file.size())).ok();
                }),
                "JPEG 65500 x 65500");
}

TEST(SizeLimits, ImageThatWouldPadTo32768By32768) {
    const Bytes file = longTga();
    expectSmall(measureInChild([&] {
                    Image image;
                    if (!readTga(image, file.data(), static_cast<int32_t>(file.size())).ok()) return false;
                    PoissonSolver solver;
                    return isPowerOfTwo(image.width) && isPowerOfTwo(image.height) &&
                           convertMap(image, Settings(), solver).outcome == MapResult::Outcome::failed;
                }),
                "TGA 32768 x 1 padded");
}

TEST(SizeLimits, ZipEntryClaimingFourGibibytes) {
    TempDir dir;
    hugeZip(dir.file("huge.pk4"));
    expectSmall(measureInChild([&] {
                    OpenArchive archive;
                    EntryBytes bytes;
                    return archive.open(dir.file("huge.pk4").c_str()) && !archive.read(0, UINT64_MAX, bytes);
                }),
                "zip entry of 4 GiB");
}

// A sparse file of the full size a 16400 x 16400 TGA takes passes every check
// of the data's length: its side, above the largest the pipeline takes, is
// refused from the header before anything of the picture's size is
// allocated, with and without -tile.
TEST(SizeLimits, SparseTgaOf16400By16400IsRefusedFromItsHeader) {
    TempDir dir;
    const std::string path = dir.file("big.tga");
    writeFileBytes(path, makeTgaFile(TgaHeader{tga::trueColour, 24, 16400, 16400}));
    ASSERT_EQ(truncate(path.c_str(), 18 + int64_t{16400} * 16400 * 3), 0);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-tile", "1"}, {"-anysize", "1"}}) {
        std::vector<std::string> words = {"dunerise"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(path);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        array_allocation_probe::resetLargestRequest();
        EXPECT_EQ(runCommandLine(static_cast<int>(argv.size()), argv.data(), 0), 1);
        EXPECT_LE(array_allocation_probe::largestRequest(), size_t{1} << 20) << options.size();
    }
}

// An archive's map whose header announces 16400 x 16400 is refused from its
// header as a loose file is: only the header is inflated, nothing of the
// picture's size is allocated (the entry's copy goes piece by piece), and the
// archive's other maps convert. The sparse entry is written under
// -heightfile 2, which leaves its file untouched; the run-length one, a few
// MiB, under the default flags, where its file stays as the archive holds it.
// One too short for its picture fails as it always did, without its size.
TEST(SizeLimits, ArchiveMapOf16400By16400IsRefusedFromItsHeader) {
    const int32_t side = 16400;
    Bytes runs = makeTgaFile(TgaHeader{tga::runLengthTrueColour, 24, side, side});
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t left = side; left > 0; left -= 128) {
            runs.insert(runs.end(), {static_cast<uint8_t>(0x80 | (std::min(left, 128) - 1)), 255, 128, 128});
        }
    }
    const ZipEntry sparse = {"t/big_local.tga", makeTgaFile(TgaHeader{tga::trueColour, 24, side, side}),
                             uint64_t{side} * side * 3};
    const Bytes good = makeTgaFile(TgaHeader{tga::trueColour, 24, 2, 2}, Bytes(12, 0x80));
    struct Case {
        ZipEntry big;
        std::vector<std::string> options;
        const char* bigLine;
        int32_t companions;              // that the good map fills
        std::vector<std::string> files;  // written beside the archive
    };
    const ZipEntry cutShort = {sparse.name, sparse.bytes, 4096};
    const char* const refused = "0000 t/big_local.tga - (16400,16400) - ERROR\n";
    const char* const failed = "0000 t/big_local.tga - ERROR\n";
    const std::vector<Case> cases = {
        {sparse, {"-heightfile", "2"}, refused, 0, {"maps.pk4", "t/good_local_height.png"}},
        {{sparse.name, runs}, {}, refused, 1, {"maps.pk4", "t/big_local.tga", "t/good_s.tga"}},
        {cutShort, {}, failed, 1, {"maps.pk4", "t/good_s.tga"}},
    };
    for (const Case& one : cases) {
        TempDir dir;
        ASSERT_TRUE(
            writeZipArchive(dir.file("maps.pk4"), {one.big, {"t/good_local.tga", good}, {"t/good_s.tga", good}}));
        std::vector<std::string> words = {"dunerise"};
        words.insert(words.end(), one.options.begin(), one.options.end());
        words.push_back(dir.file("maps.pk4"));
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        array_allocation_probe::resetLargestRequest();
        testing::internal::CaptureStdout();
        const int status = runCommandLine(static_cast<int>(argv.size()), argv.data(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_LE(array_allocation_probe::largestRequest(), size_t{1} << 20) << one.bigLine;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, banner + dir.file("maps.pk4") + "\n" + one.bigLine + "0001 t/good_local.tga - (2,2) - (" +
                           std::to_string(one.companions) + ") OK\n")
            << one.bigLine;
        EXPECT_EQ(listFilesRecursively(dir.path()), one.files);
        if (one.big.bytes == runs) {
            EXPECT_EQ(readFileBytes(dir.file("t/big_local.tga")), runs);
        }
    }
}

TEST(SizeLimits, TheProgramRefusesThemAndTheRunGoesOn) {
    TempDir dir;
    writeFileBytes(dir.file("wide.tga"), hugeTga());
    writeFileBytes(dir.file("huge.jpg"), hugeJpeg());
    writeFileBytes(dir.file("long.tga"), longTga());
    writeFileBytes(dir.file("good.tga"), makeTgaFile(TgaHeader{tga::trueColour, 24, 2, 2}));
    {
        Bytes good = readFileBytes(dir.file("good.tga"));
        good.resize(good.size() + 12, 0x80);
        writeFileBytes(dir.file("good.tga"), good);
    }
    hugeZip(dir.file("huge.pk4"));
    const CommandResult result = runDunerise({"wide.tga", "huge.jpg", "long.tga", "huge.pk4", "good.tga"}, dir.path());
    EXPECT_EQ(result.out, banner +
                              "wide.tga - ERROR\nhuge.jpg - ERROR\nlong.tga - ERROR\n"
                              "huge.pk4\n0000 big_local.tga - ERROR\ngood.tga - good.tga\n");
    EXPECT_EQ(result.err, "");
    std::printf("whole run: peak resident %ld KiB\n", result.peakResidentKb);
    // The sanitizer's shadow memory and quarantine come on top.
    EXPECT_LT(result.peakResidentKb, residentBoundKb * (sanitized ? 4 : 1));
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"good.tga", "huge.jpg", "huge.pk4", "long.tga", "wide.tga"}));
}
