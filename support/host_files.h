#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "support/failure_reason.h"

// The file operations whose calls differ between the hosts the program is
// built for. Paths are the program's own texts (UTF-8 on Windows too). A
// failure leaves errno saying why, as the POSIX calls do.

// Whether the host's file system takes ch as a separator between folders:
// "/" everywhere, "\\" on Windows too. On Linux a backslash in a path typed
// there is part of a file name.
bool separatesFolders(char ch);

// Whether the host's file system takes names that differ only in the case of
// their letters as one file: on Windows, not on Linux.
bool fileNamesIgnoreCase();

// Opens a regular file for reading ("rb"), with the host's path rules: on
// Windows through the wide call and, for a path too long for the plain form,
// its "\\?\" form, so that files open at any path length without the
// registry setting long paths otherwise need. Anything else is refused before
// a byte is read, and opening it never waits (a named pipe without a writer
// would): null then, with reason (when given) cannotRead and EISDIR for a
// folder or notRegularFile, and otherwise cannotRead with the system's error.
FILE* openFileToRead(const char* path, FailureReason* reason = nullptr);

// Creates one directory. False when it could not be made, also when it exists.
bool makeDirectory(const char* path);

// The separator the host joins folder and name with: "/", on Windows "\\".
char folderSeparator();

// Whether the host keeps a file or folder name as given: Windows drops the
// spaces and dots that end one.
bool keepsFileName(const char* name);

// Removes one folder; only an empty one goes. False when it could not.
bool removeFolder(const char* path);

// Whether path names a folder (through links).
bool isFolder(const char* path);

// Whether path itself is a link (a symbolic link; on Windows any reparse
// point, junctions too).
bool isLink(const char* path);

// Deletes one file. False when it could not be deleted.
bool removeFile(const char* path);

// The permission bits a new file of the process must not have (its umask).
// Read without changing it: setting it, even back at once, would give the
// files other threads make at that moment other bits.
uint32_t fileCreationMask();

// What tells one file apart from every other on the machine, whatever name
// it is reached by.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.file == b.file;
}

// The identity of the file at path; false when there is no file there.
bool identifyFile(const char* path, FileIdentity& identity);

// Windows refuses to put a file in another's place while any handle is open on
// the target, even one that only asks which file it is (identifyFile). A
// batch works out the files of later works while earlier ones write theirs:
// identifyFile and every replacement's last step hold this lock, so that a
// look at a file never makes another work's write fail. (POSIX renames over
// open files; there it guards nothing.)
std::mutex& fileHandleLock();
