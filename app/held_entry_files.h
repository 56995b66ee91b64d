#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/archive_entry_io.h"
#include "support/failure_reason.h"

// The files of an archive's entries that several maps of the run write: a
// stem's maps share their companions (w1_local.tga and w10_local.tga both
// claim w10_d.tga), and a normal map can be another map's companion too
// (w_d_local.tga is w_local.tga's diffuse map). Written in turn, such a file
// would hold an earlier map's outcome for a while, and after a kill then,
// neither what it held before the run nor what the whole run leaves. Every
// writer but the last writes the file whole without putting it in place (or,
// where its outcome is that the file goes, leaves it there) and hands that
// on; the last puts its own outcome in place, or, where it came to none (its
// line ended in ERROR first), what it was handed. A write that fails lets go
// of what was handed on: the file then stays as it was.
//
// Only an outcome made from the entry's own bytes is handed on. One made
// from the file already there (the entry did not read) is put in place at
// once: the next writer reads that file too, and must find it written; and
// where a writer reads the file already there, what was handed on goes in
// place before.
class HeldEntryFiles {
public:
    // At most this many files are held open at once; beyond them a map puts
    // its outcome in place as it goes.
    static constexpr size_t mostHeld = 64;

    // Holds the outcome for the file known by key (an entry's of one archive,
    // or a file's key where several archives write it), in place of one held
    // before: turn.out written whole, or with removal, that the file goes. The
    // bytes read for it are let go. False (nothing held) where no more may be
    // held.
    bool hold(const std::string& key, std::unique_ptr<FileTurn>& turn, bool removal);
    // Lets go of what is held under key: a later outcome took its place, or
    // the file stays as it was.
    void release(const std::string& key);
    // Puts in place what is held under key, no longer held; true when nothing
    // is. False with reason when it could not.
    bool placeHeld(const std::string& key, FailureReason* reason);

private:
    struct Held {
        std::unique_ptr<FileTurn> turn;
        bool removal = false;
    };
    std::mutex mutex_;
    std::map<std::string, Held> held_;
};

// One writer's outcome for the file held under key, turn.out written whole:
// held for a later writer where handsOn, else put in place, letting go of
// what was held. False with reason when it could not be put in place.
bool settleWritten(HeldEntryFiles& held, const std::string& key, std::unique_ptr<FileTurn>& turn, bool handsOn,
                   FailureReason* reason);
