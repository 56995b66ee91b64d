// The test helpers that use the POSIX host: temporary directories, file
// listings and running the program.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/test_support.h"
#include "tests/tree_removal.h"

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

ChildSetup unprivilegedIfRoot() {
    const bool root = geteuid() == 0;
    return [root] { return !root || (setgid(65534) == 0 && setuid(65534) == 0); };
}

CommandResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const ChildSetup& setup) {
    CommandResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (setup && !setup()) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    // Standard error is small (libjpeg's one warning at most); read it after stdout.
    result.out = drain(outPipe[0]);
    result.err = drain(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    result.peakResidentKb = usage.ru_maxrss;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
