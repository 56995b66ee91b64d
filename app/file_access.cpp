/*
 * Collects the keys of the files and directories a step touches. The path methods resolve their
 * path through resolvePath and append to the lists; nothing is removed or checked for duplicates,
 * and one unsure path makes the whole step a barrier.
 */
#include "app/file_access.h"

#include "support/path_resolution.h"

void FileAccess::read(const char* path) {
    const ResolvedPath resolved = resolvePath(path);
    if (resolved.unsure) barrier = true;
    reads.insert(reads.end(), resolved.keys.begin(), resolved.keys.end());
    // Whether the directories on the way exist decides what the step sees.
    reads.insert(reads.end(), resolved.missingDirectories.begin(), resolved.missingDirectories.end());
}

void FileAccess::write(const char* path) {
    const ResolvedPath resolved = resolvePath(path);
    if (resolved.unsure) barrier = true;
    writes.insert(writes.end(), resolved.keys.begin(), resolved.keys.end());
    // This write does not make its directories, so its outcome depends on whether an earlier step
    // created them; they count as read.
    reads.insert(reads.end(), resolved.missingDirectories.begin(), resolved.missingDirectories.end());
}

void FileAccess::writeMakingDirectories(const char* path) {
    const ResolvedPath resolved = resolvePath(path);
    if (resolved.unsure) barrier = true;
    writes.insert(writes.end(), resolved.keys.begin(), resolved.keys.end());
    creates.insert(creates.end(), resolved.missingDirectories.begin(), resolved.missingDirectories.end());
    reads.insert(reads.end(), resolved.missingDirectories.begin(), resolved.missingDirectories.end());
}

void FileAccess::add(const FileAccess& other) {
    reads.insert(reads.end(), other.reads.begin(), other.reads.end());
    writes.insert(writes.end(), other.writes.begin(), other.writes.end());
    creates.insert(creates.end(), other.creates.begin(), other.creates.end());
    // A barrier on either side survives the merge.
    barrier = barrier || other.barrier;
}
