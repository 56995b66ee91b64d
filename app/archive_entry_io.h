#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/archive_plan.h"
#include "app/settings.h"
#include "image/image.h"
#include "image/image_size_peek.h"
#include "image/tga_format.h"
#include "support/archive_access.h"
#include "support/archive_folder.h"
#include "support/failure_reason.h"

// Reading an archive's entries and writing their files below its folder: as
// the archive holds them, or as a converted picture.

class BatchContext;

// An entry's first bytes, looked at once for the memory it takes.
struct EntryPeek {
    bool read = false;
    int32_t count = 0;
    uint8_t header[tga::headerSize] = {};
    uint64_t entrySize = 0;
};

// How far an entry is read: as far as a TGA reader looks, or its header
// alone, for a map refused from its header whose file is then copied from the
// archive piece by piece.
enum class EntryReach { picture, header };

// What was read for one file: the entry's bytes as far as a TGA reader looks
// (or its header alone, EntryReach), or, where the entry could not be read
// that far or its file not be placed, the file already there.
struct ReadFile {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t size = 0;
    bool fromArchive = false;
    bool whole = false;  // the entry's every byte
    int32_t entry = -1;  // the archive's entry whose data it is
};

// The entries of one archive for the works that read them at the same time:
// handles on the archive (the first is the one the entries were listed with;
// more are opened from it while all are busy), and each entry's first bytes,
// read once however many works ask.
class ArchiveReader {
public:
    // first: the handle the entries were listed with, held open while the
    // works run; listed: each sorted entry's place in its directory.
    void start(std::unique_ptr<OpenArchive> first, std::vector<int32_t> listed);

    // The first bytes of the entry at index.
    const EntryPeek& peek(int32_t index);
    // Reads the entry at index into file, as far as reach says. reason says
    // why it could not.
    bool read(int32_t index, ReadFile& file, FailureReason* reason, EntryReach reach = EntryReach::picture);
    // Writes the entry's file as the archive holds it, whole, into out and
    // puts it in place (unless inPlace is false: out.commit does).
    bool writeAsInArchive(const ReadFile& file, PlacedReplacement& out, FailureReason* reason, bool inPlace = true);
    // The length of the entry's name as the archive stores it.
    uint32_t storedNameLength(int32_t index) const;

private:
    class Handle;
    std::unique_ptr<OpenArchive> takeHandle();
    void giveBack(std::unique_ptr<OpenArchive> handle);

    std::vector<int32_t> listed_;
    std::unique_ptr<std::once_flag[]> peekOnce_;
    std::vector<EntryPeek> peeks_;

    std::mutex mutex_;
    std::condition_variable returned_;
    OpenArchive* first_ = nullptr;
    std::vector<std::unique_ptr<OpenArchive>> idle_;
    bool mayOpenMore_ = true;
};

// The memory that reading the entry at index and converting it (normalMap) or
// filling it with depth takes at its peak; BatchRun::unknownBytes when it
// cannot be told. paddedToPowersOfTwo: the solver works on the sides padded
// up to powers of two (-anysize).
int64_t entryPeakBytes(ArchiveReader& reader, int32_t index, bool normalMap, bool paddedToPowersOfTwo);

// The memory converting the map takes at its peak, its companions' turns
// included: the map stays while each companion in turn is read and filled.
int64_t normalMapPeakBytes(ArchiveReader& reader, const MapPlan& plan, bool paddedToPowersOfTwo);

// The size the header of the map at index announces where a side is above
// the largest the depth pipeline takes: such a map is refused from its header,
// its picture never read or held. known is false for every other entry: one
// the reader takes, one it refuses from its header and length alone
// (checkTgaHeader, which the read then says), and one too large to be read
// at all, which the read refuses before holding anything.
PeekedSize sizeRefusedFromHeader(ArchiveReader& reader, int32_t index);

// Waits, where the batch keeps a budget, for the memory converting the map
// takes (normalMapPeakBytes).
void admitNormalMap(ArchiveReader& reader, const MapPlan& plan, const Settings& values, BatchContext& batch);

// Decodes what was read as the archive holds its maps: as a TGA, whatever
// the entry's name ends in. False with reason when it could not.
bool readMap(Image& image, const ReadFile& file, FailureReason* reason);

// Writes image into out as a TGA file and puts it in place.
bool writeImage(const Image& image, PlacedReplacement& out, FailureReason* reason);

// Where a file is read from and written to: its place below the archive's
// folder, the replacement that will put the new file there (opened first, as
// the file an extraction makes, so that a file that cannot be made is known
// before anything is read), and what was read.
struct FileTurn {
    EntryPlace place;
    PlacedReplacement out;
    FailureReason placement;
    bool placed = false;
    FailureReason extraction;
    bool extracted = false;  // the entry's own bytes were read and its file can be written
    ReadFile read;
};

// A file that is left as it is whatever the entry holds: a link, or a named
// pipe, a device or the like.
bool isPassedOver(const FailureReason& reason);

// Reads the file of the entry at index for its turn: the entry's bytes where
// they read and the file can be placed, or else the file already there.
// make: the folders on the way are made; reach: how far the entry is read.
// beforeFileThere, when given, is called just before the file already there
// is read. False with reason when neither could be read; a link on the way
// gives throughLink.
bool readTurn(ArchiveReader& reader, const ArchiveFolder& folder, const EntryFile& file, int32_t index, bool make,
              FileTurn& turn, FailureReason* reason, EntryReach reach = EntryReach::picture,
              const std::function<void()>& beforeFileThere = nullptr);

// Puts the file of the turn back as the archive holds it, where it was
// extracted (a file that was there already stays as it was). Returns the
// text of a -verbose note on a write that failed, or empty.
std::string leaveAsInArchive(ArchiveReader& reader, FileTurn& turn);
