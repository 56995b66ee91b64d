#include "app/archive_chains.h"

#include <map>

std::vector<ArchiveChainRole> archiveChains(const std::vector<ArgumentTouches>& arguments) {
    std::vector<ArchiveChainRole> roles(arguments.size());
    // By key: the archive that wrote it last, where nothing touched it since.
    std::map<std::string, size_t> lastArchive;
    // By key: the image that wrote it last and may hand it on to a later
    // archive, where nothing touched it since.
    std::map<std::string, size_t> lastImage;
    std::set<std::string> written;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const ArgumentTouches& touches = arguments[i];
        for (const std::string& key : touches.reads) {
            // An archive that an earlier argument writes is listed as it was
            // before the run: what its maps will write cannot be told.
            if (touches.archive && written.count(key)) return std::vector<ArchiveChainRole>(arguments.size());
            lastArchive.erase(key);
            lastImage.erase(key);
        }
        written.insert(touches.writes.begin(), touches.writes.end());
        for (const std::string& key : touches.writes) {
            if (!touches.archive) {
                const auto earlier = lastArchive.find(key);
                if (touches.takesOver && earlier != lastArchive.end()) {
                    roles[earlier->second].toLater.insert(key);
                    roles[i].fromEarlier.insert(key);
                }
                lastArchive.erase(key);
                lastImage.erase(key);
                if (touches.handsOver) lastImage[key] = i;
                continue;
            }
            const auto image = lastImage.find(key);
            if (image != lastImage.end()) {
                roles[image->second].toLater.insert(key);
                roles[i].fromEarlier.insert(key);
                lastImage.erase(image);
            }
            const auto earlier = lastArchive.find(key);
            if (earlier != lastArchive.end() && earlier->second != i) {
                roles[earlier->second].toLater.insert(key);
                roles[i].fromEarlier.insert(key);
            }
            lastArchive[key] = i;
        }
    }
    return roles;
}
