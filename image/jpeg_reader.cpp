#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "image/buffer_size.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/jpeg_memory_source.h"
#include "support/allocation.h"

// libjpeg gives up on a file by calling error_exit, which must not return. The
// trap sends control back to the pass that is running, by longjmp. Everything
// that the jump skips or that is read after it is a plain C record living
// outside the function that sets the jump point, so no destructor is skipped
// and no value is lost.

namespace {

// libjpeg sees the leading jpeg_error_mgr as its error manager.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    jmp_buf jumpPoint;
    char message[JMSG_LENGTH_MAX];  // libjpeg's words for what ended the pass
    // What libjpeg would have printed to standard error (its first warning,
    // as it words it), one line each, kept for the caller to print in order.
    char printed[2 * JMSG_LENGTH_MAX + 2];
};

// What readJpeg and its two passes share.
struct JpegJob {
    uint8_t* output = nullptr;  // where the next decoded row goes
    int32_t width = 0;
    int32_t height = 0;
    MemoryInput* input = nullptr;
    int32_t failed = 0;  // 1 when the last pass ended through its trap
    int32_t components = 0;
    // 0 for a sequential file, or the number of complete scans of a
    // progressive one; -1 when a sequential file failed, or any file failed
    // before its first scan.
    int32_t scanCount = 0;
    bool tooLarge = false;               // the first pass refused the picture's size
    char message[JMSG_LENGTH_MAX] = {};  // what ended the first pass
    std::string printed;                 // what the decoding pass's libjpeg had to say
};

// The libjpeg state of one pass.
struct JpegPass {
    JpegErrorTrap trap;
    jpeg_decompress_struct decompressor;
};

[[noreturn]] void jumpToTrap(j_common_ptr decompressor) {
    JpegErrorTrap* trap = reinterpret_cast<JpegErrorTrap*>(decompressor->err);
    (*decompressor->err->format_message)(decompressor, trap->message);
    std::longjmp(trap->jumpPoint, 1);
}

// While probing, a warning means the file is damaged, which ends the pass like
// a fatal error; other messages are traces and are dropped.
void jumpOnWarning(j_common_ptr decompressor, int messageLevel) {
    if (messageLevel < 0) jumpToTrap(decompressor);
}

// libjpeg's own emit_message decides what is said (the first warning); this
// takes the words instead of printing them, as a reader prints nothing.
void keepPrinted(j_common_ptr decompressor) {
    JpegErrorTrap* trap = reinterpret_cast<JpegErrorTrap*>(decompressor->err);
    char line[JMSG_LENGTH_MAX];
    (*decompressor->err->format_message)(decompressor, line);
    const size_t used = std::strlen(trap->printed);
    std::snprintf(trap->printed + used, sizeof trap->printed - used, "%s\n", line);
}

void setUpTrap(JpegPass& pass) {
    pass.decompressor.err = jpeg_std_error(&pass.trap.manager);
    pass.trap.manager.error_exit = jumpToTrap;
}

void startReading(JpegJob& job, j_decompress_ptr decompressor) {
    jpeg_create_decompress(decompressor);
    setMemorySource(decompressor, job.input);
    jpeg_read_header(decompressor, TRUE);
}

bool fitsImageRecord(const jpeg_decompress_struct& decompressor) {
    return checkedBufferSize(decompressor.image_width, decompressor.image_height, decompressor.num_components) >= 0;
}

void takeInFile(JpegJob& job, JpegPass& pass) {
    j_decompress_ptr decompressor = &pass.decompressor;
    setUpTrap(pass);
    pass.trap.manager.emit_message = jumpOnWarning;
    if (setjmp(pass.trap.jumpPoint)) {
        job.failed = 1;
        job.scanCount -= 1;
        std::memcpy(job.message, pass.trap.message, sizeof job.message);
        jpeg_destroy_decompress(decompressor);
        return;
    }

    startReading(job, decompressor);
    // A picture the record could not hold is refused before libjpeg sizes its
    // whole-image buffers for it: a header of a few bytes may announce
    // gigabytes.
    if (!fitsImageRecord(*decompressor)) {
        job.tooLarge = true;
        jumpToTrap(reinterpret_cast<j_common_ptr>(decompressor));
    }
    decompressor->buffered_image = TRUE;
    // In buffered-image mode this only prepares decoding.
    jpeg_start_decompress(decompressor);
    job.width = static_cast<int32_t>(decompressor->output_width);
    job.height = static_cast<int32_t>(decompressor->output_height);
    job.components = decompressor->num_components;
    job.scanCount = 0;

    if (decompressor->progressive_mode) {
        // Each pair takes in the rest of one scan and the markers up to the
        // next scan or the end of the file.
        while (!jpeg_input_complete(decompressor)) {
            job.scanCount = decompressor->input_scan_number;
            jpeg_start_output(decompressor, job.scanCount);
            jpeg_finish_output(decompressor);
        }
    }
    jpeg_finish_decompress(decompressor);
    jpeg_destroy_decompress(decompressor);
    job.failed = 0;
}

void readRows(JpegJob& job, j_decompress_ptr decompressor, JSAMPARRAY row, size_t rowBytes) {
    while (decompressor->output_scanline < decompressor->output_height) {
        if (jpeg_read_scanlines(decompressor, row, 1) == 1) {
            std::memcpy(job.output, row[0], rowBytes);
            job.output += rowBytes;
        }
    }
}

void decodeFile(JpegJob& job, JpegPass& pass) {
    j_decompress_ptr decompressor = &pass.decompressor;
    // libjpeg's own emit_message stays: its first warning is kept to be told
    // and decoding goes on.
    setUpTrap(pass);
    pass.trap.manager.output_message = keepPrinted;
    if (setjmp(pass.trap.jumpPoint)) {
        job.failed = 1;
        std::memcpy(job.message, pass.trap.message, sizeof job.message);
        jpeg_destroy_decompress(decompressor);
        return;
    }

    startReading(job, decompressor);
    if (job.scanCount != 0) decompressor->buffered_image = TRUE;
    jpeg_start_decompress(decompressor);
    // The output buffer was sized by the first pass; rows of any other shape
    // must not go into it.
    if (static_cast<int32_t>(decompressor->output_width) != job.width ||
        static_cast<int32_t>(decompressor->output_height) != job.height ||
        decompressor->output_components != job.components) {
        job.failed = 1;
        std::snprintf(job.message, sizeof job.message, "the second reading gave another picture shape");
        jpeg_destroy_decompress(decompressor);
        return;
    }

    const JDIMENSION rowBytes = decompressor->output_width * static_cast<JDIMENSION>(decompressor->output_components);
    JSAMPARRAY row =
        (*decompressor->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decompressor), JPOOL_IMAGE, rowBytes, 1);
    if (job.scanCount != 0) {
        // The first pair takes in input until scan scanCount is complete; the
        // second puts out the picture of the scans up to it.
        jpeg_start_output(decompressor, job.scanCount);
        jpeg_finish_output(decompressor);
        jpeg_start_output(decompressor, job.scanCount);
        readRows(job, decompressor, row, rowBytes);
        jpeg_finish_output(decompressor);
    } else {
        readRows(job, decompressor, row, rowBytes);
    }
    // Takes in the rest of the file, scans after scanCount included.
    jpeg_finish_decompress(decompressor);
    jpeg_destroy_decompress(decompressor);
    job.failed = 0;
}

// First pass: takes in the whole file without producing pixels, to find out
// whether it is sound and how many scans of a progressive file are complete.
void probeJpeg(JpegJob& job) {
    JpegPass pass{};
    takeInFile(job, pass);
}

// Second pass: puts the rows into job.output, top row first.
void decodeJpeg(JpegJob& job) {
    JpegPass pass{};
    decodeFile(job, pass);
    job.printed = pass.trap.printed;
}

// Whether the last pass leaves no picture: it failed, on a sequential file or
// before a progressive one had two complete scans. A progressive file that
// breaks off later still gives the picture of its complete scans.
bool passLeftNoPicture(const JpegJob& job) { return job.failed == 1 && job.scanCount <= 1; }

Status damaged(const JpegJob& job) { return failureSaying(FailureKind::jpegDamaged, job.message); }

}  // namespace

Status readJpeg(Image& image, const uint8_t* bytes, int32_t size, ImageReading* reading) {
    if (size < 0 || (size > 0 && !bytes)) return failure(FailureKind::unexplained);
    MemoryInput input;
    input.bytes = bytes;
    input.size = size;
    JpegJob job;
    job.input = &input;

    probeJpeg(job);
    if (passLeftNoPicture(job)) {
        return job.tooLarge ? failure(FailureKind::tooLarge) : damaged(job);
    }
    if (job.components != 1 && job.components != 3) return failure(FailureKind::jpegComponents, job.components);
    const int32_t byteCount = checkedBufferSize(job.width, job.height, job.components);
    if (byteCount < 0) {
        return failure(FailureKind::tooLarge, static_cast<int64_t>(job.width) * job.height * job.components);
    }
    std::unique_ptr<uint8_t[]> decoded = allocateArray<uint8_t>(static_cast<size_t>(byteCount));
    if (!decoded) return failure(FailureKind::outOfMemory);

    input.position = 0;
    job.output = decoded.get();
    decodeJpeg(job);
    if (reading) reading->printed = job.printed;
    // A picture with rows missing is no picture, whatever the scans say; the
    // record is only replaced by a whole one.
    const bool allRows = job.output == decoded.get() + byteCount;
    if (passLeftNoPicture(job) || !allRows) return damaged(job);

    image.releasePixels();
    image.pixels = std::move(decoded);
    image.width = job.width;
    image.height = job.height;
    image.components = job.components;
    // libjpeg delivers the top row first; the record keeps the bottom row first.
    image.flipVertical();
    return success();
}
