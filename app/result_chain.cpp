#include "app/result_chain.h"

#include <utility>

#include "app/console.h"
#include "app/held_entry_files.h"
#include "app/verbose_notes.h"

namespace {

PlacedReplacement& fileOf(PreparedOutputs& outputs, int file) {
    return file == 0 ? outputs.tga : file == 1 ? outputs.png : outputs.exr;
}

}  // namespace

void ResultChain::hold(std::unique_ptr<PreparedOutputs> outputs) {
    const std::shared_ptr<PreparedOutputs> shared(std::move(outputs));
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int file = 0; file < 3; ++file) {
        if (fileOf(*shared, file).isOpen()) held_[file] = shared;
    }
}

void ResultChain::release(ChainFiles files) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (files.result) held_[0].reset();
    if (files.png) held_[1].reset();
    if (files.exr) held_[2].reset();
}

bool ResultChain::commitHeld(const Settings& values) {
    std::shared_ptr<PreparedOutputs> held[3];
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (int file = 0; file < 3; ++file) held[file] = std::move(held_[file]);
    }
    bool committed = true;
    for (int file = 0; file < 3; ++file) {
        if (!held[file]) continue;
        PlacedReplacement& out = fileOf(*held[file], file);
        const std::string& output = held[file]->output;
        const std::string path = file == 0   ? output
                                 : file == 1 ? heightFilePath(output.c_str(), HeightFileKind::png)
                                             : heightFilePath(output.c_str(), HeightFileKind::exr);
        FailureReason reason;
        if (!out.isOpen() || out.commit(&reason)) continue;
        committed = false;
        if (values.verbose) printNote("%s: not written: %s\n", path.c_str(), describeFailure(reason).c_str());
    }
    return committed;
}

void TakenOver::letGo(const std::string& key) const {
    if (held && !key.empty() && !handsOn(key)) held->release(key);
}

bool TakenOver::placeRest(const Settings& values) const {
    if (!held) return true;
    bool placed = true;
    for (const std::string* key : {&result, &png, &exr}) {
        FailureReason reason;
        if (key->empty() || handsOn(*key) || held->placeHeld(*key, &reason)) continue;
        placed = false;
        if (values.verbose) printNote("%s: not written: %s\n", key->c_str(), describeFailure(reason).c_str());
    }
    return placed;
}
