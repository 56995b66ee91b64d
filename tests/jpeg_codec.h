#pragma once

// Test helpers around libjpeg itself: making JPEG files at test time, decoding
// them independently of the reader under test, and finding their scans.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace jpeg_codec {

using Bytes = std::vector<uint8_t>;

enum class ScanLayout {
    single,             // one interleaved sequential scan
    componentScans,     // sequential, one scan per component
    simpleProgression,  // jpeg_simple_progression's progressive script
};

struct EncodeRequest {
    int width = 64;
    int height = 48;
    int inputComponents = 3;
    J_COLOR_SPACE inputSpace = JCS_RGB;
    bool keepDefaultFileSpace = true;       // libjpeg's choice for the input space
    J_COLOR_SPACE fileSpace = JCS_UNKNOWN;  // the file's space otherwise
    ScanLayout layout = ScanLayout::single;
    int quality = 90;
    size_t applicationMarkerBytes = 0;  // an APP5 marker libjpeg skips when reading
};

// A picture with gradients and some texture, top row first.
inline Bytes testPicture(int width, int height, int components) {
    Bytes pixels(static_cast<size_t>(width) * height * components);
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                pixels[at++] = static_cast<uint8_t>(x * 5 + y * 3 + c * 60 + ((x * y + c) % 13) * 6);
            }
        }
    }
    return pixels;
}

struct Trap {
    jpeg_error_mgr manager;
    jmp_buf jumpPoint;
};

[[noreturn]] inline void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<Trap*>(info->err)->jumpPoint, 1); }

// The whole libjpeg state of one compression, outside the function holding
// the jump point, so that a jump skips no destructor.
struct Compression {
    Trap trap;
    jpeg_compress_struct info;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_scan_info scans[4];
    const uint8_t* marker = nullptr;
    unsigned int markerBytes = 0;
};

inline bool compressInto(Compression& job, const EncodeRequest& request, const Bytes& pixels) {
    job.info.err = jpeg_std_error(&job.trap.manager);
    job.trap.manager.error_exit = jumpBack;
    if (setjmp(job.trap.jumpPoint)) {
        jpeg_destroy_compress(&job.info);
        return false;
    }
    jpeg_create_compress(&job.info);
    jpeg_mem_dest(&job.info, &job.out, &job.outSize);
    job.info.image_width = static_cast<JDIMENSION>(request.width);
    job.info.image_height = static_cast<JDIMENSION>(request.height);
    job.info.input_components = request.inputComponents;
    job.info.in_color_space = request.inputSpace;
    jpeg_set_defaults(&job.info);
    if (!request.keepDefaultFileSpace) jpeg_set_colorspace(&job.info, request.fileSpace);
    jpeg_set_quality(&job.info, request.quality, TRUE);
    if (request.layout == ScanLayout::simpleProgression) {
        jpeg_simple_progression(&job.info);
    } else if (request.layout == ScanLayout::componentScans) {
        for (int c = 0; c < job.info.num_components; ++c) {
            job.scans[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
        }
        job.info.scan_info = job.scans;
        job.info.num_scans = job.info.num_components;
    }
    jpeg_start_compress(&job.info, TRUE);
    if (job.markerBytes > 0) jpeg_write_marker(&job.info, JPEG_APP0 + 5, job.marker, job.markerBytes);
    const size_t rowBytes = static_cast<size_t>(request.width) * request.inputComponents;
    while (job.info.next_scanline < job.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + job.info.next_scanline * rowBytes);
        jpeg_write_scanlines(&job.info, &row, 1);
    }
    jpeg_finish_compress(&job.info);
    jpeg_destroy_compress(&job.info);
    return true;
}

// The JPEG file libjpeg's compressor makes of pixels (top row first, the
// request's size and components); empty on failure.
inline Bytes encodeJpeg(const EncodeRequest& request, const Bytes& pixels) {
    const Bytes marker(request.applicationMarkerBytes, 0x5A);
    Compression job{};
    job.marker = marker.data();
    job.markerBytes = static_cast<unsigned int>(marker.size());
    const bool done = compressInto(job, request, pixels);
    Bytes file;
    if (done && job.out) file.assign(job.out, job.out + job.outSize);
    std::free(job.out);
    return file;
}

// The same, of the test picture.
inline Bytes encodeJpeg(const EncodeRequest& request) {
    return encodeJpeg(request, testPicture(request.width, request.height, request.inputComponents));
}

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes rows;  // top row first
};

struct Decompression {
    Trap trap;
    jpeg_decompress_struct info;
};

// outputScan 0: an ordinary decode. Otherwise buffered-image mode, the picture
// once the input has gone past scan outputScan.
inline void decompressInto(Decompression& job, const Bytes& file, int outputScan, Decoded& result) {
    job.info.err = jpeg_std_error(&job.trap.manager);
    job.trap.manager.error_exit = jumpBack;
    if (setjmp(job.trap.jumpPoint)) {
        jpeg_destroy_decompress(&job.info);
        result.ok = false;
        return;
    }
    jpeg_create_decompress(&job.info);
    jpeg_mem_src(&job.info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&job.info, TRUE);
    if (outputScan > 0) job.info.buffered_image = TRUE;
    jpeg_start_decompress(&job.info);
    if (outputScan > 0) {
        while (job.info.input_scan_number <= outputScan && !jpeg_input_complete(&job.info)) {
            jpeg_consume_input(&job.info);
        }
        jpeg_start_output(&job.info, outputScan);
    }
    result.width = static_cast<int>(job.info.output_width);
    result.height = static_cast<int>(job.info.output_height);
    result.components = job.info.output_components;
    const size_t rowBytes = static_cast<size_t>(result.width) * result.components;
    result.rows.assign(rowBytes * result.height, 0);
    while (job.info.output_scanline < job.info.output_height) {
        JSAMPROW row = result.rows.data() + job.info.output_scanline * rowBytes;
        jpeg_read_scanlines(&job.info, &row, 1);
    }
    if (outputScan > 0) jpeg_finish_output(&job.info);
    jpeg_destroy_decompress(&job.info);
    result.ok = true;
}

inline Decoded decodeJpeg(const Bytes& file, int outputScan = 0) {
    Decoded result;
    Decompression job{};
    decompressInto(job, file, outputScan, result);
    return result;
}

// Offsets of the start-of-scan markers. Entropy-coded data stuff every 0xFF
// byte, so 0xFF 0xDA occurs only as a marker.
inline std::vector<size_t> startOfScanOffsets(const Bytes& file) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA) offsets.push_back(i);
    }
    return offsets;
}

// Rows in the opposite order: libjpeg's top-first rows against the record's bottom-first.
inline Bytes flipRows(const Bytes& rows, int width, int height, int components) {
    const size_t rowBytes = static_cast<size_t>(width) * components;
    Bytes flipped(rows.size());
    for (int y = 0; y < height; ++y) {
        std::copy(rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes,
                  flipped.begin() + (height - 1 - y) * rowBytes);
    }
    return flipped;
}

}  // namespace jpeg_codec
