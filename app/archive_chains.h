#pragma once

#include <set>
#include <string>
#include <vector>

// Archives of one command line whose maps write files of one name: two
// archives in one folder that hold entries of one name (pak000.pk4 and
// pak001.pk4, both with textures/wall_local.tga), or two archives unpacked
// into one -outdir folder, or an archive and then an image whose result is
// one of its files. Written in turn, such a file would hold the earlier
// archive's outcome for a while, and after a kill then, neither what it held
// before the run nor what the whole run leaves. The earlier archive's maps
// hand their outcome on instead (see HeldEntryFiles), and the later archive's
// maps or the image take it over: the file goes in place once.

// What one path argument does to the files, by their keys (see FileAccess).
struct ArgumentTouches {
    bool archive = false;
    // An image that may take over what an archive before it hands on, and
    // one that may hand its own files on to an archive after it.
    bool takesOver = false;
    bool handsOver = false;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
};

// One archive's part in the chains across arguments, by file key.
struct ArchiveChainRole {
    std::set<std::string> fromEarlier;  // an earlier archive's maps may have handed them on
    std::set<std::string> toLater;      // a later archive's maps take them over
    bool any() const { return !fromEarlier.empty() || !toLater.empty(); }
};

// The role of each argument: an archive's files, or an image's that takes
// over, link to the next argument that writes them, an archive or (after an
// archive) an image that takes over, where no
// argument between them (nor that one, by its own path or input) reads or
// writes them. Empty for every argument where an argument writes an archive
// that comes after it.
std::vector<ArchiveChainRole> archiveChains(const std::vector<ArgumentTouches>& arguments);
