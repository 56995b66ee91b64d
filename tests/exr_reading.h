#pragma once

// EXR height files as OpenEXR's own library reads them: the format's
// reference implementation, independent of the writer the program uses.

#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <exception>
#include <string>
#include <vector>

namespace exr_reading {

struct HeightExr {
    int width = 0;
    int height = 0;
    std::vector<float> values;  // bottom row first, as the TGA's rows are kept
    float range = -1;           // the dunerise:HeightRange attribute; -1 without one
    // The facts of the header the file is to have.
    bool oneFloatChannelY = false;
    bool windowsAgree = false;  // data window = display window, from (0, 0)
    bool zip = false;
    bool increasingY = false;
    bool scanLines = false;
};

// false when the library cannot read the file.
inline bool readHeightExr(const std::string& path, HeightExr& out) {
    try {
        Imf::InputFile file(path.c_str());
        const Imf::Header& header = file.header();
        const Imath::Box2i window = header.dataWindow();
        out.width = window.max.x - window.min.x + 1;
        out.height = window.max.y - window.min.y + 1;
        out.windowsAgree = window == header.displayWindow() && window.min.x == 0 && window.min.y == 0;
        out.zip = header.compression() == Imf::ZIP_COMPRESSION;
        out.increasingY = header.lineOrder() == Imf::INCREASING_Y;
        out.scanLines = !header.hasTileDescription();
        int channels = 0;
        for (auto c = header.channels().begin(); c != header.channels().end(); ++c) ++channels;
        const Imf::Channel* y = header.channels().findChannel("Y");
        out.oneFloatChannelY = channels == 1 && y && y->type == Imf::FLOAT;
        const auto* range = header.findTypedAttribute<Imf::FloatAttribute>("dunerise:HeightRange");
        out.range = range ? range->value() : -1.0f;
        std::vector<float> topFirst(static_cast<size_t>(out.width) * out.height);
        Imf::FrameBuffer buffer;
        buffer.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(topFirst.data()), sizeof(float),
                                      sizeof(float) * static_cast<size_t>(out.width)));
        file.setFrameBuffer(buffer);
        file.readPixels(window.min.y, window.max.y);
        out.values.clear();
        for (int row = out.height - 1; row >= 0; --row) {
            out.values.insert(out.values.end(), topFirst.begin() + static_cast<size_t>(row) * out.width,
                              topFirst.begin() + static_cast<size_t>(row + 1) * out.width);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// An EXR of one float channel Y that another program wrote: no range attribute.
inline void writeForeignExr(const std::string& path, int width, int height) {
    Imf::Header header(width, height);
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    std::vector<float> values(static_cast<size_t>(width) * height, 0.5f);
    Imf::OutputFile file(path.c_str(), header);
    Imf::FrameBuffer buffer;
    buffer.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()), sizeof(float),
                                  sizeof(float) * static_cast<size_t>(width)));
    file.setFrameBuffer(buffer);
    file.writePixels(height);
}

}  // namespace exr_reading
