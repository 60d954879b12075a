// writePng read back by a small decoder of its own: chunk CRCs, the zlib wrapper, stored
// blocks and the Adler-32 sum, then the pixels.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "temp_folder.h"

namespace {

std::uint32_t big32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
           bytes[at + 3];
}

// Bit by bit, independent of the writer's table.
std::uint32_t slowCrc(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    return ~crc;
}

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> raw;  // filter byte and RGB per row
};

// Fails the test on any fault of structure; returns what it could read.
Decoded decode(const std::vector<std::uint8_t>& file) {
    Decoded out;
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(file.size() > 8 && std::equal(signature, signature + 8, file.begin()));
    std::vector<std::uint8_t> zlib;
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = big32(file, at);
        EXPECT_LE(at + 12 + length, file.size());
        if (at + 12 + length > file.size()) {
            return out;
        }
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        types.push_back(type);
        EXPECT_EQ(big32(file, at + 8 + length), slowCrc(file.data() + at + 4, length + 4)) << type;
        const auto data = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
        if (type == "IHDR") {
            out.header.assign(data, data + length);
        } else if (type == "IDAT") {
            zlib.insert(zlib.end(), data, data + length);
        }
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(out.header.size(), 13u);
    if (out.header.size() == 13) {
        out.width = big32(out.header, 0);
        out.height = big32(out.header, 4);
    }

    EXPECT_GE(zlib.size(), 6u);
    EXPECT_EQ((zlib[0] << 8 | zlib[1]) % 31, 0) << "zlib header check bits";
    EXPECT_EQ(zlib[0] & 0x0F, 8) << "deflate";
    std::size_t at = 2;
    bool last = false;
    while (!last && at + 5 <= zlib.size()) {
        last = zlib[at] & 1;
        EXPECT_EQ(zlib[at] >> 1, 0) << "stored block";
        const unsigned length = zlib[at + 1] | zlib[at + 2] << 8;
        const unsigned check = zlib[at + 3] | zlib[at + 4] << 8;
        EXPECT_EQ(length ^ 0xFFFF, check);
        at += 5;
        if (at + length > zlib.size()) {
            ADD_FAILURE() << "block runs past the data";
            return out;
        }
        out.raw.insert(out.raw.end(), zlib.begin() + at, zlib.begin() + at + length);
        at += length;
    }
    EXPECT_TRUE(last);
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : out.raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(at + 4, zlib.size());
    if (at + 4 <= zlib.size()) {
        EXPECT_EQ(big32(zlib, at), b << 16 | a) << "Adler-32";
    }
    return out;
}

TEST(WritePng, RoundTripsThroughAPlainDecoder) {
    TempFolder folder;
    // The largest needs more than one stored block (65,535 bytes at most each).
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {200, 120}};
    for (const auto& [width, height] : sizes) {
        std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<Pixel>(i * 2654435761u) & 0xFFFFFF;
        }
        const std::string path = folder.file("image.png");
        ASSERT_TRUE(writePng(path.c_str(), pixels.data(), width, height));
        const Decoded png = decode(readBytes(path));
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_EQ(png.width, static_cast<std::uint32_t>(width));
        ASSERT_EQ(png.height, static_cast<std::uint32_t>(height));
        EXPECT_EQ(std::vector<std::uint8_t>(png.header.begin() + 8, png.header.end()),
                  (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));
        ASSERT_EQ(png.raw.size(), static_cast<std::size_t>(height) * (1 + 3 * width));
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = png.raw.data() + y * (1 + 3 * width);
            EXPECT_EQ(row[0], 0) << "filter of row " << y;
            for (int x = 0; x < width; ++x) {
                const Pixel p = pixels[y * width + x];
                ASSERT_EQ(row[1 + 3 * x], p >> 16 & 0xFF);
                ASSERT_EQ(row[2 + 3 * x], p >> 8 & 0xFF);
                ASSERT_EQ(row[3 + 3 * x], p & 0xFF);
            }
        }
    }
}

TEST(WritePng, ReportsAFileItCannotWrite) {
    TempFolder folder;
    const Pixel pixel = 0;
    EXPECT_FALSE(writePng(folder.file("no/such/folder.png").c_str(), &pixel, 1, 1));
    EXPECT_FALSE(writePng(folder.path().c_str(), &pixel, 1, 1));
}

}  // namespace
