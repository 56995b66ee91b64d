/*
 * Checks the tables of image readers and writers: that each row is complete, that a lookup by
 * extension gives the right row, and that failures leave no trace. The first tests walk the tables
 * and look their rows up again through findReader and findWriter. The later checks pass rows to
 * writeFile and loadImage, using a one-pixel image and a temporary folder whose contents show what
 * was written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_writers.h"
#include "tests/test_support.h"

namespace {

using testing_support::listFilesRecursively;
using testing_support::TempDir;

void holdOnePixel(Image& image) {
    image.width = 1;
    image.height = 1;
    image.components = 3;
    image.pixels.reset(new uint8_t[3]());
}

TEST(CodecTable, EachExtensionChoosesOneReaderWhateverItsCase) {
    std::set<std::string> seen;
    for (const ImageReader& reader : imageReaders()) {
        ASSERT_NE(nullptr, reader.peek) << reader.name;
        ASSERT_NE(nullptr, reader.read) << reader.name;
        ASSERT_NE(nullptr, reader.extensions[0]) << reader.name;
        // Every reader reads a whole file into a picture buffer.
        bool checksFile = false;
        bool checksPicture = false;
        // Limits are recognised by address, so a row has to point at these shared objects; a copy
        // with the same value would not count.
        for (const CodecLimit* limit : reader.limits) {
            checksFile = checksFile || limit == &largestFileBytes;
            checksPicture = checksPicture || limit == &largestPictureBytes;
        }
        EXPECT_TRUE(checksFile && checksPicture) << reader.name;
        for (const char* extension : reader.extensions) {
            // Unused extension slots are null and are skipped; the first slot was required above.
            if (!extension) continue;
            EXPECT_TRUE(seen.insert(extension).second) << extension << " in two rows";
            // Compares addresses: the lookup must return the table's own row, not an equal copy.
            EXPECT_EQ(&reader, findReader(extension));
            std::string upper = extension;
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            EXPECT_EQ(&reader, findReader(upper.c_str())) << upper;
        }
    }
    EXPECT_STREQ("JPEG", findReader(".JpEg")->name);
    // Near misses: the whole extension must match, with its dot and nothing after it, so neither a
    // prefix such as ".tg" nor a longer ".tgax" is accepted.
    for (const char* other : {".pk4", ".tg", ".tgax", "tga", "", ".png.tga "}) {
        EXPECT_EQ(nullptr, findReader(other)) << other;
    }
    EXPECT_EQ(nullptr, findReader(nullptr));
}

TEST(CodecTable, WritersAreChosenByExtensionAndWhatTheySave) {
    const ImageWriter* tga = findWriter(WrittenData::picture, ".TGA");
    ASSERT_NE(nullptr, tga);
    EXPECT_STREQ("TGA", tga->name);
    const ImageWriter* png = findWriter(WrittenData::heights, ".png");
    ASSERT_NE(nullptr, png);
    // The extension alone does not choose a writer: ".tga" is found for pictures and ".png" for
    // heights, and the swapped pairs give null.
    EXPECT_EQ(nullptr, findWriter(WrittenData::heights, ".tga"));
    EXPECT_EQ(nullptr, findWriter(WrittenData::picture, ".png"));
    EXPECT_EQ(nullptr, findWriter(WrittenData::picture, nullptr));
    for (const ImageWriter& writer : imageWriters()) {
        const bool picture = writer.takes == WrittenData::picture;
        // A row has exactly one encoder, the one for the kind of data it takes.
        EXPECT_EQ(picture, writer.encodePicture != nullptr) << writer.name;
        EXPECT_EQ(!picture, writer.encodeHeights != nullptr) << writer.name;
    }

    // A writer given what it does not save fails and leaves nothing behind.
    TempDir dir;
    Image image;
    holdOnePixel(image);
    EXPECT_FALSE(writeFile(*png, image, dir.file("a.png").c_str()).ok());
    HeightField field;
    EXPECT_FALSE(writeFile(*tga, field, dir.file("a.tga").c_str()).ok());
    EXPECT_TRUE(listFilesRecursively(dir.path()).empty());
    // The same writer, image and folder succeed here, so the failures above come from the
    // mismatched data.
    EXPECT_TRUE(writeFile(*tga, image, dir.file("a.tga").c_str()).ok());
}

TEST(CodecTable, AFileThatCannotBeReadLeavesTheImageAndSaysWhy) {
    TempDir dir;
    Image image;
    holdOnePixel(image);
    // The address is kept to show that a failed load does not replace the existing buffer.
    const uint8_t* before = image.pixels.get();
    for (const ImageReader& reader : imageReaders()) {
        // The reader is passed in directly, so the path needs no extension and each row meets the
        // same missing file.
        const Status loaded = loadImage(image, dir.file("missing").c_str(), reader);
        EXPECT_EQ(FailureKind::cannotRead, loaded.reason.kind) << reader.name;
        EXPECT_EQ(before, image.pixels.get()) << reader.name;
    }
}

}  // namespace
