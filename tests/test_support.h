#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/tga_format.h"
#include "support/failure_reason.h"

namespace testing {
class AssertionResult;
}

struct HeightField;
struct Image;

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// What the program prints first, on every run.
inline const std::string banner = "Dunerise tool\n\n";

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The table's readers and writers of the formats tests make and check.
Status loadTga(Image& image, const char* path);
Status loadJpeg(Image& image, const char* path);
Status loadPng(Image& image, const char* path);
Status writeTga(const Image& image, const char* path);
// The height files, whatever their names: path may end in another extension.
Status writeHeightPng(const HeightField& field, const char* path);
Status writeHeightExr(const HeightField& field, const char* path);

bool fileExists(const std::string& path);
Bytes readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const Bytes& bytes);
// Sorted names of the regular files below dir, relative to it, with "/" separators.
std::vector<std::string> listFilesRecursively(const std::string& dir);

struct CommandResult {
    int exitStatus = -1;      // the process's exit code, or -1 if it did not exit normally
    std::string out;          // standard output
    std::string err;          // standard error
    long peakResidentKb = 0;  // the process's peak resident memory
    // Why the program was never started (the working directory, the child
    // setup or the exec failed, with the path and the error), or "" when it was.
    std::string notStarted;
};

// Runs in the child just before the program is started (to set limits, drop
// privileges and the like); false means the program cannot be started.
using ChildSetup = std::function<bool()>;

// Runs the program with the arguments in the working directory cwd, with no
// standard input, and collects its output. A program that could not be
// started fails the calling test with the reason, kept in notStarted.
CommandResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const ChildSetup& setup = ChildSetup());

// A program as an unprivileged user (nobody) runs it, so that the permission
// bits a test sets are honoured when the tests run as root. As root it is a
// copy of the program in a folder of its own beside the temporary
// directories, which that user may enter and execute from wherever the
// checkout is (a clone in root's home is not); otherwise the program itself.
struct UnprivilegedProgram {
    std::string path;
    ChildSetup setup;  // drops to nobody as root
    // Why the program cannot be run so here (a temporary file system mounted
    // noexec, one that user cannot enter), or "" when it can; tests skip
    // with it.
    std::string unavailable;

    CommandResult run(const std::vector<std::string>& args, const std::string& cwd) const {
        return runProgram(path, args, cwd, setup);
    }
};

// The unprivileged form of program (DUNERISE_BINARY, say), made once per
// process and removed at its exit. POSIX only; the Windows program under
// wine is never run so.
const UnprivilegedProgram& unprivilegedIfRoot(const std::string& program);
// runProgram with the built dunerise executable: the Linux program, or in the
// tests built with DUNERISE_WINE the Windows program under wine (its "\r\n"
// line ends turned into "\n").
CommandResult runDunerise(const std::vector<std::string>& args, const std::string& cwd,
                          const ChildSetup& setup = ChildSetup());

// Whether the TGA file at path loads as the picture `expected`, byte for byte.
::testing::AssertionResult holdsImage(const std::string& path, const Image& expected);

// A TGA file: the header with the given fields, then payload as it stands
// (image ID, colour map, pixel data, or whatever a test needs).
Bytes makeTgaFile(const TgaHeader& header, const Bytes& payload = {});

#ifdef DUNERISE_WINE
// Sets the environment runDunerise runs wine in (headless, quiet, the test
// prefix), for tests that start wine themselves.
void prepareWine();
// Runs wine with the arguments (a Windows program and its arguments, or
// "cmd", "/c", ...) as runDunerise runs dunerise.exe.
CommandResult runUnderWine(const std::vector<std::string>& args, const std::string& cwd,
                           const ChildSetup& setup = ChildSetup());
#endif

// Whether runDunerise runs the Windows program.
#ifdef DUNERISE_WINE
constexpr bool runsWindowsProgram = true;
#else
constexpr bool runsWindowsProgram = false;
#endif

// The text as a text-mode stream of this host writes it: on Windows every
// "\n" becomes "\r\n".
std::string textModeLines(const std::string& text);

// An uncompressed TGA file (type 2, or 3 for one component) from pixels given
// in R, G, B(, A) order, bottom row first; the file stores them bottom-up (descriptor 0).
Bytes makeTga(int width, int height, int components, const Bytes& pixels);

// The pixels of a normal map, R, G, B, rows in order: a ridge across the
// middle columns, tilted both ways along X, flat elsewhere (the JPEG tests
// encode it).
Bytes ridgeNormalPixels(int width, int height);

// A normal map TGA with bumps that depend on seed, so that every seed gives a
// depth of its own; one component gives its red channel as a grey picture.
Bytes bumpyNormalMap(int width, int height, int seed = 0, int components = 3);

// Puts the shared thread pool's size back as it was when it was made, however
// the test leaves its scope (a failed ASSERT included).
class ProcessStateGuard {
public:
    ProcessStateGuard();
    ~ProcessStateGuard();
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

private:
    int32_t threads_;
};

// Gives image the fields of a width x height picture of `components`
// one-byte channels and an uninitialised buffer of imageBytes bytes, plus one so
// that an empty picture still has a buffer; the caller fills it.
void shapeImage(Image& image, int32_t width, int32_t height, int32_t components);

// Whether this build runs under AddressSanitizer or ThreadSanitizer. Both
// reserve their shadow memory up front and do not work in a capped address
// space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif
#else
constexpr bool underThreadSanitizer = false;
#endif
constexpr bool addressSpaceCanBeCapped = !underAddressSanitizer && !underThreadSanitizer;

// The address space the process holds, in bytes; -1 when it cannot be read.
long addressSpaceInUse();

// Paths into the source tree and the shared test data: the folder the
// environment variable DUNERISE_TESTDATA names, or else ../shared/testdata
// beside the project. testdataAvailable says whether the data is there; where
// DUNERISE_TESTDATA names a folder without it, it also fails the test.
std::string sourcePath(const std::string& relative);
std::string testdataPath(const std::string& relative);
bool testdataAvailable();

// Pearson's correlation of two series of the same length.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

// Standard error without the summary line that -verbose ends it with
// ("dunerise: N maps converted, ..."), which the tests of other notes leave
// to the summary's own test.
std::string withoutSummary(const std::string& err);
// Standard error with the summary's time (the one figure that differs from
// run to run) masked.
std::string summaryTimeMasked(const std::string& err);

// text in single quotes for the shell, its own quotes escaped.
std::string shellQuoted(const std::string& text);
// Runs ImageMagick's convert, taken from the PATH as a user's machine has it,
// with arguments already quoted for the shell; true when it succeeds.
bool runConvert(const std::string& arguments, Bytes& output);
// ImageMagick's name for raw samples of 1, 3 or 4 components.
const char* rawFormat(int components);
// The rows of width x height samples of components bytes in reverse order.
Bytes reversedRows(const uint8_t* samples, int width, int height, int components);

// The picture at path as ImageMagick decodes it into 8-bit samples of
// `channels` (1 grey, 3 RGB), rows bottom first as the Image record keeps
// them; false unless it has width x height pixels.
bool decodeWithImageMagick(const std::string& path, int width, int height, int channels, Bytes& samples);

}  // namespace testing_support
