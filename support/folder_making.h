#pragma once

#include <mutex>
#include <string>
#include <vector>

// The folders a run made, so that those it wrote nothing into can go again
// at its end. Safe to add to from several threads.
class MadeFolders {
public:
    void add(const std::string& path);
    // Removes every folder added that is empty, the last made first, and
    // forgets them; one that holds anything stays.
    void removeEmpty();

private:
    std::mutex mutex_;
    std::vector<std::string> made_;
};

// Makes the folder at path and every missing folder on the way to it, as
// "mkdir -p" does. True when the last one was made or is a folder already;
// false with errno saying why when it could not be made (ENOTDIR where a file
// is in its place, the reason a folder on the way was refused where that
// left the last one without its parent). A drive ("C:") and the root are
// never made. made, when given, records each folder this call made.
bool makeFolders(const char* path, MadeFolders* made = nullptr);

// name in folder: with the host's separator between them ("\\" on Windows,
// where the "\\?\" form takes no other), none where folder ends in one.
std::string joinFolder(const std::string& folder, const std::string& name);

// Whether every component of the folder path keeps its name when made: on
// Windows a name that ends in a space or a dot loses them ("od8 " becomes
// "od8"), so a result would go elsewhere than named.
bool keepsFolderNames(const std::string& path);

// The folder path without its "." components and without the pairs
// "name/.." where name is no link that exists (through a link ".." leads
// elsewhere than back), so that "out/../out2/./x/.." makes only "out2"
// rather than "out" and "out2/x" on the way. Separators, a leading root or
// drive and leading ".." stay as typed; a path that folds away entirely is
// ".", or its root.
std::string foldFolderPath(const std::string& path);
