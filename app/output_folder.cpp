#include "app/output_folder.h"

#include <cerrno>

#include "support/folder_making.h"
#include "support/host_files.h"

std::string pathInFolder(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    if (separatesFolders(folder.back())) return folder + name;
    return folder + folderSeparator() + name;
}

Status makeOutputFolder(const Settings& values) {
    if (values.outdir.empty() || makeFolders(values.outdir.c_str())) return success();
    Status status;
    recordSystemFailure(&status.reason, FailureKind::cannotMakeFolder, errno);
    return status;
}
