/*
 * Reads entries of one open archive for works that may run at once, and ties each read to the file
 * it is to become. ArchiveReader lends its open handles out one read at a time and keeps the first
 * bytes of an entry once they were looked at. That peek sets how far a later read goes, what
 * memory the work is expected to need, and whether a map is refused by its size alone. readTurn
 * then brings together the place in the folder, its replacement and the entry's bytes, falling
 * back to the file already there. start must come before any other call on the reader.
 */
#include "app/archive_entry_io.h"

#include <algorithm>
#include <new>
#include <string>

#include "app/batch_run.h"
#include "app/depth_pipeline.h"
#include "app/output_folder.h"
#include "app/verbose_notes.h"
#include "image/buffer_size.h"
#include "image/image_readers.h"
#include "image/image_size_peek.h"
#include "image/image_writers.h"

// A handle on the archive for the scope of one read.
class ArchiveReader::Handle {
public:
    // May wait until another read gives its handle back, so a work must not take a second one
    // while it holds this one.
    explicit Handle(ArchiveReader& reader) : reader_(reader), handle_(reader.takeHandle()) {}
    ~Handle() { reader_.giveBack(std::move(handle_)); }
    OpenArchive* operator->() { return handle_.get(); }

private:
    ArchiveReader& reader_;
    std::unique_ptr<OpenArchive> handle_;
};

namespace {

// The bytes of the entry that reading it as a TGA takes: as far as its
// header lets the reader look, and no further than the entry goes.
uint64_t readableBytes(const EntryPeek& peek) {
    // For example, a header that reaches 3090 bytes into an entry of 5000 gives 3090; were the
    // entry cut off at 2000, it would give 2000.
    return std::min<uint64_t>(peek.entrySize, static_cast<uint64_t>(tgaReachableBytes(peek.header, peek.count)));
}

// a + b, or unknownBytes (which runs a work alone) where the sum would overflow.
int64_t sumOfBytes(int64_t a, int64_t b) {
    const int64_t sum = checkedByteSum(a, b);
    // The cap keeps an unknown part unknown: unknownBytes plus any size comes out as unknownBytes
    // again.
    return sum < 0 ? BatchRun::unknownBytes : std::min(sum, BatchRun::unknownBytes);
}

}  // namespace

void ArchiveReader::start(std::unique_ptr<OpenArchive> first, std::vector<int32_t> listed) {
    listed_ = std::move(listed);
    peeks_.resize(listed_.size());
    // A once_flag can be neither copied nor moved, so the flags sit in an array of fixed length,
    // not in a vector resized like the peeks.
    peekOnce_.reset(new std::once_flag[std::max<size_t>(listed_.size(), 1)]);
    // Only observed here: the handle is owned by idle_ or by the read that borrowed it. It has to
    // be noted before the move below empties first.
    first_ = first.get();
    idle_.push_back(std::move(first));
}

// Takes an idle handle, else opens another, so there come to be as many as reads overlapped: with
// one idle and three reads at once, two are opened and three lie idle afterwards.
std::unique_ptr<OpenArchive> ArchiveReader::takeHandle() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (idle_.empty() && mayOpenMore_) {
        // Opening goes on without the lock, so that other reads can take and return handles
        // meanwhile.
        lock.unlock();
        std::unique_ptr<OpenArchive> opened(new (std::nothrow) OpenArchive);
        if (opened && opened->reopen(*first_)) return opened;
        // The archive cannot be opened again (gone, or no memory): the
        // handles there are serve every work in turn.
        lock.lock();
        mayOpenMore_ = false;
    }
    // The condition is tested before waiting, so a handle returned while the lock was open is not
    // missed.
    returned_.wait(lock, [&] { return !idle_.empty(); });
    std::unique_ptr<OpenArchive> handle = std::move(idle_.back());
    idle_.pop_back();
    return handle;
}

void ArchiveReader::giveBack(std::unique_ptr<OpenArchive> handle) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(handle));
    }
    returned_.notify_one();
}

uint32_t ArchiveReader::storedNameLength(int32_t index) const {
    // The index counts in the sorted list; listed_ turns it into the archive's own number.
    return first_->storedNameLength(listed_[static_cast<size_t>(index)]);
}

const EntryPeek& ArchiveReader::peek(int32_t index) {
    // Works asking for the same entry at once wait for one read. A failed read counts as done too:
    // peek.read stays false and the entry is not peeked again.
    std::call_once(peekOnce_[index], [&] {
        EntryPeek& peek = peeks_[static_cast<size_t>(index)];
        Handle handle(*this);
        EntryBytes bytes;
        const int32_t entry = handle->dataOf(listed_[static_cast<size_t>(index)]);
        if (entry >= 0 && handle->read(entry, tga::headerSize, bytes)) {
            peek.read = true;
            peek.count = static_cast<int32_t>(bytes.count);
            std::copy(bytes.bytes.get(), bytes.bytes.get() + bytes.count, peek.header);
            peek.entrySize = bytes.entrySize;
        }
    });
    return peeks_[static_cast<size_t>(index)];
}

bool ArchiveReader::read(int32_t index, ReadFile& file, FailureReason* reason, EntryReach reach) {
    // The peek comes before the handle because it may borrow one itself: with a single handle to
    // share, the other order would wait for itself forever.
    const EntryPeek& first = peek(index);
    Handle handle(*this);
    file.entry = handle->dataOf(listed_[static_cast<size_t>(index)]);
    if (file.entry < 0) {
        recordFailure(reason, FailureKind::entryNotFound);
        return false;
    }
    EntryBytes bytes;
    // The peek tells how far the reader looks; an entry whose first bytes did
    // not read is read whole, which says why it fails.
    const uint64_t limit = !first.read                   ? UINT64_MAX
                           : reach == EntryReach::header ? static_cast<uint64_t>(first.count)
                                                         : readableBytes(first);
    if (!handle->read(file.entry, limit, bytes, reason)) return false;
    file.bytes = std::move(bytes.bytes);
    file.size = static_cast<int32_t>(bytes.count);
    // False where the limit cut the read short: these bytes do for decoding, but not for writing
    // the entry out again.
    file.whole = bytes.count == bytes.entrySize;
    file.fromArchive = true;
    return true;
}

// Writes the full entry either way: from the bytes held if they are whole, else copied anew from
// the archive. Without inPlace the caller still has to settle the file.
bool ArchiveReader::writeAsInArchive(const ReadFile& file, PlacedReplacement& out, FailureReason* reason,
                                     bool inPlace) {
    if (file.whole) {
        if (!out.write(file.bytes.get(), static_cast<size_t>(file.size), reason)) return false;
    } else {
        Handle handle(*this);
        const EntryPieceWriter write = [&](const uint8_t* bytes, size_t count) {
            return out.write(bytes, count, reason);
        };
        if (!handle->copy(file.entry, write, reason)) return false;
    }
    return !inPlace || out.commit(reason);
}

// Estimates the memory one picture takes at its peak. A companion of 1024 by 1024 counts 8 * 1024
// * 1024 = 8388608 bytes plus its file's bytes.
int64_t entryPeakBytes(ArchiveReader& reader, int32_t index, bool normalMap, bool paddedToPowersOfTwo) {
    const EntryPeek& peek = reader.peek(index);
    if (!peek.read) return BatchRun::unknownBytes;
    const uint64_t readable = readableBytes(peek);
    const int64_t fileBytes = readable > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(readable);
    if (fileBytes < 0) return BatchRun::unknownBytes;
    const PeekedSize size = peekTgaHeader(peek.header, peek.count, fileBytes);
    if (!size.known) return BatchRun::unknownBytes;
    if (normalMap) return peakBytesFor(size, paddedToPowersOfTwo);
    // The picture twice, for the transfer's new buffer.
    return sumOfBytes(fileBytes, int64_t{8} * size.width * size.height);
}

// Companions are filled one after another while the normal map stays loaded, so the largest of
// them is added, not their sum: a map of 30 MB with companions of 10 and 12 MB needs 42 MB.
int64_t normalMapPeakBytes(ArchiveReader& reader, const MapPlan& plan, bool paddedToPowersOfTwo) {
    int64_t companionBytes = 0;
    if (plan.companions) {
        CompanionGroup& group = *plan.companions;
        std::call_once(group.peakOnce, [&] {
            for (const CompanionGroup::Member& member : group.members) {
                group.peakBytes =
                    std::max(group.peakBytes, entryPeakBytes(reader, member.index, false, paddedToPowersOfTwo));
            }
        });
        companionBytes = group.peakBytes;
    }
    return sumOfBytes(companionBytes, entryPeakBytes(reader, plan.index, true, paddedToPowersOfTwo));
}

void admitNormalMap(ArchiveReader& reader, const MapPlan& plan, const Settings& values, BatchContext& batch) {
    // Without a budget no estimate is made, which spares the peeks at the companions.
    if (batch.budgeted()) batch.admit(normalMapPeakBytes(reader, plan, padsToPowersOfTwo(values)));
}

// A result that is not known means "not refused here", and the map goes on to be read. A side of
// exactly maximumDepthSide still passes.
PeekedSize sizeRefusedFromHeader(ArchiveReader& reader, int32_t index) {
    const EntryPeek& peek = reader.peek(index);
    PeekedSize refused;
    const uint64_t readable = readableBytes(peek);
    // What the reader refuses from the header or the entry's length alone
    // ends the line as it always did, without the size.
    if (!peek.read || readable > static_cast<uint64_t>(largestFileBytes.value) ||
        !checkTgaHeader(peek.header, static_cast<int64_t>(readable)).ok()) {
        return refused;
    }
    const PeekedSize size = peekTgaHeader(peek.header, peek.count, static_cast<int64_t>(readable));
    if (size.known && (size.width > maximumDepthSide || size.height > maximumDepthSide)) refused = size;
    return refused;
}

bool readMap(Image& image, const ReadFile& file, FailureReason* reason) {
    const Status status = readTga(image, file.bytes.get(), file.size);
    if (!status.ok() && reason) *reason = status.reason;
    return status.ok();
}

bool writeImage(const Image& image, PlacedReplacement& out, FailureReason* reason) {
    return commitEncoded(encodeTga(image, sinkInto(out)), out, reason);
}

// The reasons for which readTurn gives up a file before reading its entry's picture for it.
bool isPassedOver(const FailureReason& reason) {
    return reason.kind == FailureKind::throughLink || reason.kind == FailureKind::notRegularFile;
}

// On true, turn.read holds the entry's bytes if turn.extracted is set, else those of the file
// already there. On false, reason says why; it must not be null, as it is written without a test.
bool readTurn(ArchiveReader& reader, const ArchiveFolder& folder, const EntryFile& file, int32_t index, bool make,
              FileTurn& turn, FailureReason* reason, EntryReach reach, const std::function<void()>& beforeFileThere) {
    if (!folder.reach(file.relative(), make, turn.place, &turn.placement)) {
        *reason = turn.placement;
        if (turn.placement.kind == FailureKind::throughLink) return false;
        // The entry is still read, for the reason it would fail with.
        ReadFile ignored;
        FailureReason unread;
        if (!reader.read(index, ignored, &unread, reach)) *reason = unread;
        return false;
    }
    if (turn.place.isLink()) {
        recordFailure(reason, FailureKind::throughLink);
        return false;
    }
    // A failure here does not end the turn by itself: the file may still be there to read, and the
    // entry is read first so that its own failure is the one reported.
    turn.placed = turn.out.open(turn.place, &turn.placement);
    if (isPassedOver(turn.placement)) {
        *reason = turn.placement;
        return false;
    }
    const bool entryRead = reader.read(index, turn.read, &turn.extraction, reach);
    turn.extracted = entryRead && turn.placed;
    if (turn.extracted) return true;
    if (!entryRead) {
        // What a failed read left behind is dropped, so that it cannot be taken for a description
        // of the file read below.
        turn.read = ReadFile();
    } else {
        turn.extraction = turn.placement;  // the entry read, its file cannot be made
        turn.read = ReadFile();
    }
    FailureReason existing;
    // Gives the caller its chance to put in place what an earlier map handed on, so that the read
    // below finds it.
    if (beforeFileThere) beforeFileThere();
    if (turn.place.read(turn.read.bytes, turn.read.size, &existing)) return true;
    *reason = turn.extraction;
    // The entry's failure is the one told, unless the file there turns out to lie behind a link,
    // which makes it one to pass over.
    if (existing.kind == FailureKind::throughLink) *reason = existing;
    return false;
}

// Returns an empty text on success, and also where nothing was extracted, since the file already
// there then simply stays.
std::string leaveAsInArchive(ArchiveReader& reader, FileTurn& turn) {
    FailureReason write;
    if (turn.extracted && !reader.writeAsInArchive(turn.read, turn.out, &write)) {
        return "not written: " + describeFailure(write);
    }
    return std::string();
}
