#pragma once

#include <cstddef>
#include <cstdint>

// The layout of a TGA file as this tool reads and writes it: an 18-byte
// header, the image ID, the colour map where one is declared, then the
// pixels as B, G, R(, A) bytes, uncompressed or in run-length packets.
namespace tga {

constexpr int32_t headerSize = 18;

// Byte offsets of the header fields; 16-bit fields are little-endian.
constexpr int32_t idLengthAt = 0;
constexpr int32_t colourMapTypeAt = 1;
constexpr int32_t imageTypeAt = 2;
constexpr int32_t colourMapLengthAt = 5;  // 16 bits: entries in the map
constexpr int32_t colourMapEntryBitsAt = 7;
constexpr int32_t widthAt = 12;       // 16 bits
constexpr int32_t heightAt = 14;      // 16 bits
constexpr int32_t pixelDepthAt = 16;  // bits per pixel
constexpr int32_t descriptorAt = 17;

// Image types.
constexpr uint8_t trueColour = 2;
constexpr uint8_t grey = 3;
constexpr uint8_t runLengthTrueColour = 10;

// The colour map type of a file that declares a map.
constexpr uint8_t colourMapPresent = 1;

// Descriptor bits: where the first stored pixel lies.
constexpr uint8_t rightToLeft = 0x10;
constexpr uint8_t topRowFirst = 0x20;

// A run-length packet starts with one byte: the repeat bit, and the number
// of pixels it covers minus one. A repeat packet holds one pixel value, a
// raw packet that many values.
constexpr uint8_t repeatPacket = 0x80;
constexpr uint8_t packetCountMask = 0x7F;
constexpr int32_t largestPacketPixels = packetCountMask + 1;

}  // namespace tga

// The header fields, as numbers. The offsets the other fields hold (the
// colour map's first entry, the picture's origin) play no part here and are
// read and written as 0.
struct TgaHeader {
    uint8_t imageType = tga::trueColour;
    uint8_t pixelDepth = 24;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t descriptor = 0;
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapEntryBits = 0;
};

// header: tga::headerSize bytes.
TgaHeader decodeTgaHeader(const uint8_t* header);
void encodeTgaHeader(const TgaHeader& fields, uint8_t* header);

// Copies one row of pixelBytes-byte pixels between the file's order, B, G,
// R(, A), and the image record's, R, G, B(, A): swapping the first and third
// byte is its own inverse, so reading and writing share it. mirror reverses
// the pixels, for a row stored right to left. One byte a pixel is copied as
// it stands.
void copyTgaRow(const uint8_t* from, uint8_t* to, size_t width, size_t pixelBytes, bool mirror);
