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

// A work's place in a chain: none, a link that hands its result on, or the
// last, which puts in place what is left.
struct ChainRole {
    std::shared_ptr<ResultChain> chain;
    bool last = false;
};
