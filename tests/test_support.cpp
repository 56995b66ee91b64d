#include "tests/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/image.h"
#include "support/thread_pool.h"

namespace testing_support {

namespace {

void removeTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        chmod(path.c_str(), 0700);  // tests may have taken the write permission away
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                removeTree(path + "/" + entry->d_name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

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

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> listFilesRecursively(const std::string& dir) {
    std::vector<std::string> files;
    collectFiles(dir, "", files);
    std::sort(files.begin(), files.end());
    return files;
}

CommandResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const ChildSetup& setup) {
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

CommandResult runDunerise(const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup) {
    return runProgram(DUNERISE_BINARY, args, cwd, setup);
}

Bytes makeTgaFile(const TgaHeader& header, const Bytes& payload) {
    Bytes file(tga::headerSize);
    encodeTgaHeader(header, file.data());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

Bytes makeTga(int width, int height, int components, const Bytes& pixels) {
    TgaHeader header;
    header.imageType = components == 1 ? tga::grey : tga::trueColour;
    header.pixelDepth = static_cast<uint8_t>(components * 8);
    header.width = static_cast<uint16_t>(width);
    header.height = static_cast<uint16_t>(height);
    Bytes file = makeTgaFile(header);
    for (size_t i = 0; i + components <= pixels.size(); i += components) {
        if (components == 1) {
            file.push_back(pixels[i]);
        } else {
            file.push_back(pixels[i + 2]);
            file.push_back(pixels[i + 1]);
            file.push_back(pixels[i]);
            if (components == 4) file.push_back(pixels[i + 3]);
        }
    }
    return file;
}

std::string sourcePath(const std::string& relative) { return std::string(DUNERISE_SOURCE_DIR) + "/" + relative; }

std::string testdataPath(const std::string& relative) {
    return std::string(DUNERISE_TESTDATA_DIR) + "/" + relative;
}

bool testdataAvailable() { return fileExists(testdataPath("README.md")); }

bool decodeWithImageMagick(const std::string& path, int width, int height, int channels, Bytes& samples) {
    const std::string command = "convert '" + path + "' -depth 8 " + (channels == 1 ? "gray" : "rgb") + ":-";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    Bytes topFirst(rowBytes * height + 1);
    const size_t read = std::fread(topFirst.data(), 1, topFirst.size(), pipe);
    if (pclose(pipe) != 0 || read != rowBytes * height) return false;
    samples.clear();
    for (int row = height - 1; row >= 0; --row) {
        samples.insert(samples.end(), topFirst.begin() + static_cast<long>(row * rowBytes),
                       topFirst.begin() + static_cast<long>((row + 1) * rowBytes));
    }
    return true;
}

ProcessStateGuard::ProcessStateGuard()
    : settings_(settings), schedule_(solverSchedule), threads_(ThreadPool::shared().threadCount()) {}

ProcessStateGuard::~ProcessStateGuard() {
    settings = settings_;
    solverSchedule = schedule_;
    if (ThreadPool::shared().threadCount() != threads_) ThreadPool::shared().setThreadCount(threads_);
}

void shapeImage(Image& image, int32_t width, int32_t height, int32_t components) {
    image.width = width;
    image.height = height;
    image.components = components;
    image.sampleFormat = 1;
    image.dataSize = width * height * components;
    image.pixels.reset(new uint8_t[static_cast<size_t>(image.dataSize) + 1]);
}

long addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kilobytes = -1;
    while (status >> key)
        if (key == "VmSize:" && status >> kilobytes) return kilobytes * 1024;
    return -1;
}

}  // namespace testing_support
