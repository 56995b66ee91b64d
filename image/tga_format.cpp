/*
 * Translates between a TGA file's bytes and the program's own form: the header to and from
 * TgaHeader, and pixel rows between the two channel orders. The functions keep no state, so rows
 * can be copied on several threads at once. They check neither lengths nor field values; the
 * caller must do so first.
 */
#include "image/tga_format.h"

#include <cstring>

namespace {

// Built from single bytes, so the host's byte order does not matter: 0x00, 0x08 gives 2048.
uint16_t readLittle16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

void writeLittle16(uint16_t value, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

TgaHeader decodeTgaHeader(const uint8_t* header) {
    TgaHeader fields;
    fields.idLength = header[tga::idLengthAt];
    fields.colourMapType = header[tga::colourMapTypeAt];
    fields.imageType = header[tga::imageTypeAt];
    fields.colourMapLength = readLittle16(header + tga::colourMapLengthAt);
    fields.colourMapEntryBits = header[tga::colourMapEntryBitsAt];
    fields.width = readLittle16(header + tga::widthAt);
    fields.height = readLittle16(header + tga::heightAt);
    fields.pixelDepth = header[tga::pixelDepthAt];
    fields.descriptor = header[tga::descriptorAt];
    return fields;
}

void encodeTgaHeader(const TgaHeader& fields, uint8_t* header) {
    // Bytes 3, 4 and 8 to 11 have no field in TgaHeader and keep this zero.
    std::memset(header, 0, tga::headerSize);
    header[tga::idLengthAt] = fields.idLength;
    header[tga::colourMapTypeAt] = fields.colourMapType;
    header[tga::imageTypeAt] = fields.imageType;
    writeLittle16(fields.colourMapLength, header + tga::colourMapLengthAt);
    header[tga::colourMapEntryBitsAt] = fields.colourMapEntryBits;
    writeLittle16(fields.width, header + tga::widthAt);
    writeLittle16(fields.height, header + tga::heightAt);
    header[tga::pixelDepthAt] = fields.pixelDepth;
    header[tga::descriptorAt] = fields.descriptor;
}

// The two rows must not overlap: in place, stored[0] would overwrite the byte that stored[2] still
// needs. Colour pixels need 3 or 4 bytes, since pixel[2] is read.
void copyTgaRow(const uint8_t* from, uint8_t* to, size_t width, size_t pixelBytes, bool mirror) {
    if (pixelBytes == 1) {
        if (!mirror) {
            std::memcpy(to, from, width);
        } else {
            for (size_t x = 0; x < width; ++x) to[x] = from[width - 1 - x];
        }
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        // Mirrored with width 4 and 3 bytes a pixel, x = 0 reads pixel 3, at byte 9.
        const uint8_t* pixel = from + (mirror ? width - 1 - x : x) * pixelBytes;
        uint8_t* stored = to + x * pixelBytes;
        stored[0] = pixel[2];
        stored[1] = pixel[1];
        stored[2] = pixel[0];
        if (pixelBytes == 4) stored[3] = pixel[3];
    }
}
