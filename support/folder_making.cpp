#include "support/folder_making.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "support/host_files.h"

void MadeFolders::add(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    made_.push_back(path);
}

void MadeFolders::removeEmpty() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The last made first: a folder made inside another goes before it.
    for (auto at = made_.rbegin(); at != made_.rend(); ++at) removeFolder(at->c_str());
    made_.clear();
}

bool makeFolders(const char* path, MadeFolders* made) {
    const std::string whole = path;
    const auto makeOne = [&](const std::string& folder) {
        if (!makeDirectory(folder.c_str())) return false;
        if (made) made->add(folder);
        return true;
    };
    // The folders on the way first; those there already refuse and are passed
    // over. Another refusal there says why the last one cannot be made, which
    // itself only finds its parent missing (a disk out of room for entries).
    int onTheWay = 0;
    for (size_t at = 1; at < whole.size(); ++at) {
        if (!separatesFolders(whole[at]) || separatesFolders(whole[at - 1]) || whole[at - 1] == ':') continue;
        errno = 0;
        if (!makeOne(whole.substr(0, at)) && errno != EEXIST && onTheWay == 0) onTheWay = errno;
    }
    size_t end = whole.size();
    while (end > 1 && separatesFolders(whole[end - 1])) --end;
    if (end == 0) return true;
    const std::string last = whole.substr(0, end);
    errno = 0;
    if (makeOne(last)) return true;
    if (errno == EEXIST) {
        if (isFolder(last.c_str())) return true;
        errno = ENOTDIR;  // a file is in the way
        return false;
    }
    if (errno == ENOENT && onTheWay != 0) errno = onTheWay;
    return false;
}

namespace {

struct Component {
    std::string name;
    std::string separators;  // those that follow it, as typed
};

}  // namespace

std::string foldFolderPath(const std::string& path) {
    // A leading root (or "\\\\?\\" and the like: their empty and "?" parts are
    // names like any other here) is the first component's separators.
    std::vector<Component> kept;
    std::string root;
    size_t at = 0;
    while (at < path.size() && separatesFolders(path[at])) root += path[at++];
    // "\\\\.\\" opens the device namespace, as "\\\\?\\" does: its "." is no
    // current folder, and without it the path names a server.
    if (root.size() == 2 && separatesFolders('\\') && path.compare(at, 1, ".") == 0 && at + 1 < path.size() &&
        separatesFolders(path[at + 1])) {
        root += path.substr(at, 2);
        at += 2;
    }
    std::string walked = root;  // the path of the components kept so far
    while (at < path.size()) {
        Component part;
        while (at < path.size() && !separatesFolders(path[at])) part.name += path[at++];
        while (at < path.size() && separatesFolders(path[at])) part.separators += path[at++];
        if (part.name == ".") continue;
        const bool folds = part.name == ".." && !kept.empty() && kept.back().name != ".." &&
                           kept.back().name.back() != ':' && !isLink(walked.substr(0, walked.size() -
                                                                        kept.back().separators.size()).c_str());
        if (folds) {
            walked.resize(walked.size() - kept.back().name.size() - kept.back().separators.size());
            kept.pop_back();
            continue;
        }
        walked += part.name + part.separators;
        kept.push_back(std::move(part));
    }
    std::string folded = root;
    for (const Component& part : kept) folded += part.name + part.separators;
    if (folded.empty()) return path.empty() ? path : ".";
    return folded;
}

std::string joinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || separatesFolders(folder.back())) return folder + name;
    return folder + folderSeparator() + name;
}

bool keepsFolderNames(const std::string& path) {
    size_t start = 0;
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && !separatesFolders(path[at])) continue;
        const std::string name = path.substr(start, at - start);
        start = at + 1;
        if (name != "." && name != ".." && !name.empty() && !keepsFileName(name.c_str())) return false;
    }
    return true;
}
