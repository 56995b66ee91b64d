#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/output_folder.h"
#include "app/settings.h"

// The works of one command line that write one result under -outdir (two
// inputs of one name into one folder, a/wall.tga and b/wall.tga): the file
// would otherwise hold the first one's result for a while, and after a kill
// then, neither as before the run nor as the whole run leaves it. Each work
// but the last writes its result whole without putting it in place and hands
// it on; a later one that succeeds puts its own in place of what it was
// handed (which is let go), and the last one, when it fails, puts in place
// what it was handed. No work reads the file between them (else there is no
// chain), so the file goes in place once, with the content of the last work
// that succeeded, as one after the other leaves it. A work whose result
// could not be written (a full disk) lets go of what it was handed too: the
// file then stays as it was unless a later one succeeds.
class ResultChain {
public:
    // Holds outputs, written whole, in place of those held before, which are
    // let go (their files stay as they were).
    void hold(std::unique_ptr<PreparedOutputs> outputs);
    // Lets go of what is held: a later result took its place.
    void release();
    // Puts what is held in place. False when a file of it could not be put in
    // place (with a -verbose note naming it); true when nothing was held.
    bool commitHeld(const Settings& values);

private:
    std::mutex mutex_;
    std::unique_ptr<PreparedOutputs> held_;
};

class HeldEntryFiles;

// What an image takes over from an archive before it on the command line
// whose maps write its result or height files (m.pk4 t/a_local.png, whose
// result is the archive's t/a_local.tga): the archive's last writer of such a
// file hands its outcome on (see HeldEntryFiles), and the image's own takes
// its place, or where the image comes to none, it goes in place. And what it
// hands on to an archive after it whose maps write them (t/a_local.png
// m.pk4): its files are written whole and held under their keys for the
// archive's maps to take over, as an earlier archive's are.
struct TakenOver {
    std::shared_ptr<HeldEntryFiles> held;
    // The keys the files are held under; empty where none is handed on.
    std::string result;
    std::string png;
    std::string exr;
    // The keys of the files a later archive takes over; empty for the others.
    std::string laterResult;
    std::string laterPng;
    std::string laterExr;

    // Whether a later archive takes over the file of key.
    bool handsOn(const std::string& key) const {
        return !key.empty() && (key == laterResult || key == laterPng || key == laterExr);
    }
    // Lets go of what is held under key: the image wrote its own file there,
    // or failed to (the file then stays as it was). What a later archive
    // takes over stays held.
    void letGo(const std::string& key) const;
    // Puts in place what is still held: the files the image never came to,
    // unless a later archive takes them over. False where one could not be
    // (a -verbose note names it).
    bool placeRest(const Settings& values) const;
};

// A work's place in a chain: none, a link that hands its result on, or the
// last, which puts in place what is left; and what it takes over from an
// archive before it.
struct ChainRole {
    std::shared_ptr<ResultChain> chain;
    bool last = false;
    TakenOver takenOver;
};
