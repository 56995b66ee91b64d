/*
 * Builds the sentences for notes from recorded failures, sizes and measurements; nothing here
 * prints or keeps state. describeFailure maps the kind of a FailureReason to a text and reads the
 * field that kind uses, number, message or systemError, so whoever records a reason must fill the
 * one that belongs to its kind. The functions about maps take values already computed elsewhere
 * and round them for reading, with formatted doing the printf work.
 */
#include "app/verbose_notes.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/depth_pipeline.h"

namespace {

// The attribute has the compiler check each call's arguments against its format string; counting
// starts at 1, so format is argument 1 and the values begin at 2.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // At most 511 characters and a terminator are written, so a longer text is cut short. This
    // bounds notes that contain system or decoder messages of unknown length.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// Names of the zip compression methods that turn up in texture archives.
const char* compressionName(int64_t method) {
    switch (method) {
        case 1:
            return "shrink";
        case 6:
            return "implode";
        case 9:
            return "deflate64";
        case 12:
            return "bzip2";
        case 14:
            return "LZMA";
        case 93:
            return "Zstandard";
        case 95:
            return "xz";
        case 98:
            return "PPMd";
        case 99:
            return "AES encryption";
        default:
            // Null tells describeFailure to leave out the brackets, so an unlisted method appears
            // as its number alone.
            return nullptr;
    }
}

const char* specialFileName(int64_t what) {
    // The recorded number is a SpecialFile held as an integer; a value outside the enumerators
    // also ends at the general text.
    switch (static_cast<SpecialFile>(what)) {
        case SpecialFile::namedPipe:
            return "a named pipe";
        case SpecialFile::socket:
            return "a socket";
        case SpecialFile::device:
            return "a device";
        case SpecialFile::other:
            break;
    }
    return "something else";
}

const char* const heightFileLookalike = "it looks like a height file that -heightfile wrote, not a normal map";

}  // namespace

std::string describeFailure(const FailureReason& reason) {
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // without a text.
    switch (reason.kind) {
        case FailureKind::cannotRead:
            // The error number comes from the reason and not from errno, which later calls may
            // have changed by the time the note is worded.
            return formatted("cannot read it: %s", std::strerror(reason.systemError));
        case FailureKind::cannotWrite:
            return formatted("cannot write it: %s", std::strerror(reason.systemError));
        case FailureKind::cannotMakeFolder:
            return formatted("cannot make the folder to write into: %s", std::strerror(reason.systemError));
        case FailureKind::outOfMemory:
            return "not enough memory";
        case FailureKind::tooLarge:
            if (reason.number > 0) return formatted("too large to be held (%" PRId64 " bytes)", reason.number);
            return "too large to be held";
        case FailureKind::unsupportedTgaType:
            return formatted("not a TGA image of a type that is read (image type %" PRId64 "; 2, 3 and 10 are read)",
                             reason.number);
        case FailureKind::unsupportedTgaDepth:
            return formatted("TGA pixel depth of %" PRId64 " bits (8, 24 and 32 are read)", reason.number);
        case FailureKind::truncated:
            return "the file is cut short: it ends before its picture does";
        case FailureKind::jpegComponents:
            return formatted("a JPEG with %" PRId64 " components%s; only grey and colour JPEGs are read", reason.number,
                             reason.number == 4 ? " (CMYK or YCCK)" : "");
        case FailureKind::jpegDamaged:
            // An empty message would leave a dangling colon, so the sentence then ends early.
            if (reason.message[0] != '\0') return formatted("not a readable JPEG: %s", reason.message);
            return "not a readable JPEG";
        case FailureKind::pngDamaged:
            if (reason.message[0] != '\0') return formatted("not a readable PNG: %s", reason.message);
            return "not a readable PNG";
        case FailureKind::pngGrey:
            return describeChannels(static_cast<int32_t>(reason.number));
        case FailureKind::pngGreyHeight:
            // Built on describeChannels so that the wording matches the one for a plain grey PNG
            // and only the hint is added.
            return describeChannels(static_cast<int32_t>(reason.number)) + "; " + heightFileLookalike;
        case FailureKind::ddsRefused:
            return formatted("not a DDS file that is read: %s", reason.message);
        case FailureKind::exrNotEncoded:
            return formatted("cannot write it: %s", reason.message);
        case FailureKind::notZipArchive:
            return "not a zip archive";
        case FailureKind::unsupportedCompression: {
            const char* name = compressionName(reason.number);
            // The three %s after the number form one optional part: method 9 gives "9
            // (deflate64)", while an unnamed method passes three empty strings, since null must
            // not reach %s.
            return formatted("stored with compression method %" PRId64
                             "%s%s%s, which this program cannot unpack "
                             "(stored and deflated entries are read)",
                             reason.number, name ? " (" : "", name ? name : "", name ? ")" : "");
        }
        case FailureKind::damagedEntry:
            return "its data in the archive is damaged";
        case FailureKind::entryNotFound:
            return "the entry cannot be found by its name";
        case FailureKind::unsafeEntryName:
            return "unsafe entry name: it would lead outside the archive's directory";
        case FailureKind::throughLink:
            return "a link is on its way below the archive's directory, and links there are never followed";
        case FailureKind::deviceEntryName:
            return "unsafe entry name: it names a Windows device";
        case FailureKind::sideTooLarge:
            return formatted("larger than %" PRId64 " pixels a side", reason.number);
        case FailureKind::unsupportedBuffer:
            return formatted("not a square picture of four channels (this one has %" PRId64 ")", reason.number);
        case FailureKind::notRegularFile:
            return formatted("not a regular file but %s: only regular files are read or replaced",
                             specialFileName(reason.number));
        case FailureKind::notOurHeightFile:
            // The number selects the marker that was missed: 1 names the attribute, any other
            // value the chunk.
            return formatted(
                "a file of that name is there that is no height file of this program (it carries no %s): "
                "it stays as it is",
                reason.number == 1 ? "dunerise:HeightRange attribute" : "HeightRange chunk");
        case FailureKind::replacesInput:
            return "its result under -outdir would be the input's own file: the input stays as it is";
        case FailureKind::linkAtResult:
            return "a link is at the result's name or its height file's in the -outdir folder, and links there are "
                   "never written through: nothing was written";
        case FailureKind::droppedNameEnding:
            return "a folder name in it ends in a space or a dot, which Windows drops: the results would go into "
                   "another folder than named";
        // These kinds have nothing to explain and share the plain text after the switch, as does a
        // value outside the enumeration.
        case FailureKind::invalidArgument:
        case FailureKind::unexplained:
        case FailureKind::none:
            break;
    }
    return "failed";
}

std::string describeSize(int32_t width, int32_t height) {
    // Only what would convert it is suggested: nothing takes a side of 0 or
    // one above the pipeline's limit.
    if (width < 1 || height < 1) {
        return formatted("a side of 0 pixels: %" PRId32 " x %" PRId32 " holds no picture to convert", width, height);
    }
    if (width > maximumDepthSide || height > maximumDepthSide) {
        return formatted("larger than %" PRId32 " pixels a side: %" PRId32 " x %" PRId32, maximumDepthSide, width,
                         height);
    }
    // Finds the smallest power of two not below side: 600 gives 1024, and 512 stays 512. value is
    // 64 bits wide so that doubling cannot overflow for any 32-bit side.
    const auto power = [](int32_t side) {
        int64_t value = 1;
        while (value < side) value *= 2;
        return value;
    };
    // Relies on the caller having found a side that is no power of two, as this is not tested
    // here. A map of 600 x 512 is said to be padded to 1024 x 512.
    return formatted("not a power of two on each side: %" PRId32 " x %" PRId32 " (-anysize 1 pads it to %" PRId64
                     " x %" PRId64 ", -tile 1 takes it as it is)",
                     width, height, power(width), power(height));
}

std::string describeChannels(int32_t components) {
    return formatted("a normal map needs three or four channels; this one has %" PRId32, components);
}

std::string describeMeanSlope(const MeanSlope& slope) {
    // Slopes across the rows point toward later rows, which lie higher in
    // the picture (rows are kept bottom first).
    return formatted("-tile 1: mean slope taken out: %.3f (%.3f to the right, %.3f up)",
                     std::sqrt(slope.alongRows * slope.alongRows + slope.acrossRows * slope.acrossRows),
                     slope.alongRows, slope.acrossRows);
}

std::string describeExactSolve() {
    return "-exact 1: solved directly as the least-squares surface of its slopes, with free borders";
}

std::string describeRepeatingBorders() {
    return "its opposite borders match as a repeating texture's do: -tile 1 gives it a seamless depth";
}

std::string describeHeightRange(float range) {
    // Six significant digits suit both a range of 0.0123456 and one of 1234.56, where a fixed
    // number of decimals would not.
    return formatted("height file written; its values 0 to 65535 span a height range of %.6g pixels",
                     static_cast<double>(range));
}

// The doubts return first, because below them every direction other than down is worded as up.
std::string describeGreenHint(const GreenConventionHint& hint, int32_t invertflags) {
    switch (hint.doubt) {
        case GreenDoubt::noRelief:
            return "green channel: cannot tell which way it points (no relief to judge by)";
        case GreenDoubt::noClearReading:
            return formatted(
                "green channel: cannot tell which way it points (neither reading is clearly a "
                "surface; confidence %.2f)",
                hint.confidence);
        case GreenDoubt::outOfMemory:
            return "green channel: cannot tell which way it points (not enough memory)";
        case GreenDoubt::none:
            break;
    }
    const bool down = hint.direction == GreenDirection::down;
    // Only bit 2 changes: with 6 in force, down keeps 6 and up gives 4.
    const int32_t value = down ? (invertflags | 2) : (invertflags & ~2);
    // The addition appears only when the advised value differs from the one in force, as in
    // "-invertflags 4 reads it, not 6". The inner string lives until the whole expression ends, so
    // its c_str stays valid during the outer call.
    return formatted("green points %s (%s convention): -invertflags %" PRId32 " reads it%s; confidence %.2f",
                     down ? "down" : "up", down ? "DirectX" : "OpenGL", value,
                     value == invertflags ? "" : formatted(", not %" PRId32, invertflags).c_str(), hint.confidence);
}

std::string describeZeroValues(const ZeroValues& zero, bool wide) {
    return formatted("-flatbytes: a zero component is stored as red %" PRId32 ", green %" PRId32 "%s", zero.red,
                     zero.green, wide ? " (16-bit samples)" : "");
}

std::string describeHoles(double share, bool alphaMask) {
    // share is a fraction and is printed as a percentage: 0.125 becomes 12.5 %.
    return formatted("-holes: %.1f %% of the pixels are holes (blue at or below the middle%s)", share * 100.0,
                     alphaMask ? ", or alpha 0" : "; the alpha channel is no mask");
}

// Unlike describeGreenHint, this computes no flags: invertflags is printed as passed, so the
// caller hands in the value left after the choice.
std::string describeGreenChoice(const GreenConventionHint& hint, int32_t invertflags) {
    if (hint.direction == GreenDirection::unknown) {
        return formatted("-green 1: the hint cannot tell which way green points; -invertflags %" PRId32 " as given",
                         invertflags);
    }
    const bool down = hint.direction == GreenDirection::down;
    return formatted("-green 1: green read as pointing %s, as the hint says (confidence %.2f): -invertflags %" PRId32,
                     down ? "down" : "up", hint.confidence, invertflags);
}

std::string describeFitAngle(const SurfaceFit& fit) {
    return formatted("fit: the solved surface's normals lie %.2f degrees from the map's on average",
                     fit.meanAngleDegrees);
}

std::string describeFitShare(const SurfaceFit& fit) {
    // The explanation is added only above a fraction of 0.1: 0.12 prints 12.00 % with it, while
    // 0.05 prints 5.00 % without.
    return formatted("fit: %.2f %% of the slope field belongs to no surface%s", fit.unexplainedShare * 100.0,
                     fit.unexplainedShare > 0.1 ? " (a painted or damaged map, or the wrong green direction)" : "");
}
