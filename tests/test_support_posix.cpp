// The test helpers that use the POSIX host: temporary directories, file
// listings and running the program.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "tests/test_support.h"

namespace testing_support {

namespace {

void collectFiles(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
    std::string dirPath = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::string name = relative.empty() ? entry->d_name : relative + "/" + entry->d_name;
        struct stat info;
        if (lstat((root + "/" + name).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            collectFiles(root, name, out);
        } else {
            out.push_back(name);
        }
    }
    closedir(dir);
}

// Removes path and everything below it. Symbolic links are removed, not
// followed; folders whose write permission a test took away are removed too.
// What cannot be removed stays.
void removeTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        unlink(path.c_str());
        return;
    }
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            removeTree(path + "/" + entry->d_name);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    return text;
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dunerise-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() { removeTree(path_); }

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> listFilesRecursively(const std::string& dir) {
    std::vector<std::string> files;
    collectFiles(dir, "", files);
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// What the child reports, through a pipe closed on exec, when the program
// could not be started.
struct StartFailure {
    char step;  // 'd' the working directory, 's' the child setup, 'x' the exec
    int error;
};

void reportAndExit(int fd, char step, int status) {
    const StartFailure failure = {step, errno};
    ssize_t written = write(fd, &failure, sizeof failure);
    (void)written;
    _exit(status);
}

std::string describe(const StartFailure& failure, const std::string& program, const std::string& cwd) {
    const std::string reason = failure.error ? std::string(": ") + std::strerror(failure.error) : std::string();
    switch (failure.step) {
        case 'd': return "cannot enter the working directory " + cwd + reason;
        case 's': return "the child setup failed before " + program + " was started" + reason;
        default: return "cannot execute " + program + reason;
    }
}

#ifndef DUNERISE_WINE
// The user the tests drop to as root.
constexpr uid_t nobody = 65534;

bool dropToNobody() { return setgid(nobody) == 0 && setuid(nobody) == 0; }

// The errno of access(path, X_OK) for nobody, 0 when that user may execute
// it; -1 when the check itself failed.
int executeErrorForNobody(const std::string& path) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!dropToNobody()) _exit(255);
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : errno);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

// The reasons name the temporary folder the copies are in, not the copy's
// own name, so that one test says the same in every build.
UnprivilegedProgram copyForNobody(const std::string& program, const std::string& folder) {
    UnprivilegedProgram copy;
    copy.setup = dropToNobody;
    const std::string base = folder.substr(0, folder.find_last_of('/'));
    struct statvfs fileSystem;
    if (statvfs(folder.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOEXEC)) {
        copy.unavailable = "the temporary folder " + base + " is on a file system mounted noexec";
        return copy;
    }
    // A name of its own in the folder, so that copies of programs with the
    // same name do not meet.
    static int copies = 0;
    const size_t slash = program.find_last_of('/');
    copy.path = folder + "/" + std::to_string(++copies) + "-" + program.substr(slash == std::string::npos ? 0 : slash + 1);
    writeFileBytes(copy.path, readFileBytes(program));
    if (chmod(copy.path.c_str(), 0755) != 0) {
        copy.unavailable = "cannot make a copy of the program in " + base + " executable: " + std::strerror(errno);
        return copy;
    }
    const int error = executeErrorForNobody(copy.path);
    if (error != 0) {
        copy.unavailable = "the unprivileged user (" + std::to_string(nobody) +
                           ") cannot execute a copy of the program in " + base +
                           (error > 0 ? std::string(": ") + std::strerror(error) : std::string());
    }
    return copy;
}

#endif

}  // namespace

const UnprivilegedProgram& unprivilegedIfRoot(const std::string& program) {
    // The copies, in one folder removed at exit (the children that run them
    // end with _exit and leave it alone).
    struct Copies {
        TempDir folder;
        std::map<std::string, UnprivilegedProgram> programs;
        int openError = chmod(folder.path().c_str(), 0755) == 0 ? 0 : errno;
    };
    static Copies copies;
    auto found = copies.programs.find(program);
    if (found != copies.programs.end()) return found->second;
    UnprivilegedProgram made;
#ifdef DUNERISE_WINE
    made.unavailable = "permission bits: POSIX only";
#else
    if (geteuid() != 0) {
        made.path = program;
    } else if (copies.openError != 0) {
        made.unavailable = "cannot open " + copies.folder.path() + " to other users: " + std::strerror(copies.openError);
    } else {
        made = copyForNobody(program, copies.folder.path());
    }
#endif
    return copies.programs.emplace(program, made).first->second;
}

CommandResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const ChildSetup& setup) {
    CommandResult result;
    int outPipe[2], errPipe[2], reportPipe[2];
    if (pipe(outPipe) != 0) {
        result.notStarted = std::string("pipe: ") + std::strerror(errno);
    } else if (pipe(errPipe) != 0) {
        result.notStarted = std::string("pipe: ") + std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
    } else if (pipe2(reportPipe, O_CLOEXEC) != 0) {
        result.notStarted = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    }
    if (!result.notStarted.empty()) {
        ADD_FAILURE() << program << " not started: " << result.notStarted;
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        result.notStarted = std::string("fork: ") + std::strerror(errno);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], reportPipe[0], reportPipe[1]}) close(fd);
        ADD_FAILURE() << program << " not started: " << result.notStarted;
        return result;
    }
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(reportPipe[0]);
        if (chdir(cwd.c_str()) != 0) reportAndExit(reportPipe[1], 'd', 127);
        errno = 0;
        if (setup && !setup()) reportAndExit(reportPipe[1], 's', 126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        reportAndExit(reportPipe[1], 'x', 127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(reportPipe[1]);
    // Standard error is small (libjpeg's one warning at most); read it after stdout.
    result.out = drain(outPipe[0]);
    result.err = drain(errPipe[0]);
    // Closed by the exec without a word, or holding why the child never got there.
    StartFailure failure;
    if (read(reportPipe[0], &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure)) {
        result.notStarted = describe(failure, program, cwd);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    close(reportPipe[0]);
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    result.peakResidentKb = usage.ru_maxrss;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!result.notStarted.empty()) ADD_FAILURE() << program << " not started: " << result.notStarted;
    return result;
}

#ifdef DUNERISE_WINE
namespace {

// The Windows program writes its standard output and error in text mode: every
// line ends in "\r\n". Such text comes back with "\n" line ends, to compare
// with the Linux program's; any other text is marked, so that it compares
// unequal.
std::string fromWindowsLineEnds(const std::string& text) {
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return "(line ends not \\r\\n) " + text;
        lines += text[i];
    }
    return lines;
}

}  // namespace

void prepareWine() {
    setenv("WINEPREFIX", DUNERISE_WINEPREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("DISPLAY");
}

CommandResult runUnderWine(const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup) {
    prepareWine();
    CommandResult result = runProgram(DUNERISE_WINE, args, cwd, setup);
    result.out = fromWindowsLineEnds(result.out);
    result.err = fromWindowsLineEnds(result.err);
    return result;
}

// dunerise.exe under wine: headless, quiet, in the prefix beside the program,
// and without the .NET and HTML engines, which wine would offer to download.
CommandResult runDunerise(const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup) {
    std::vector<std::string> wineArgs = {DUNERISE_BINARY};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    return runUnderWine(wineArgs, cwd, setup);
}
#else
CommandResult runDunerise(const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup) {
    return runProgram(DUNERISE_BINARY, args, cwd, setup);
}
#endif

}  // namespace testing_support
