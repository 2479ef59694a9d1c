/*
 * Turns an RGBA image into a BC1-compressed DDS file with a full mip chain. writeBc1Dds alternates
 * compressBc1 and halve until a level is 1 by 1, then fills in the header, appends the blocks
 * largest level first and writes the whole buffer in one call. compressBc1 cuts a level into 4 by
 * 4 tiles for encodeBlock, which packs a tile into 8 bytes: two 565 endpoint colours and sixteen
 * 2-bit palette indices. No state is kept between calls.
 */
#include "tools/texgen/DdsWriter.h"

#include "platform/image/DdsLoader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace texgen {
namespace {

struct Colour {
    float r, g, b;
};

// The clamps matter because endpoints extrapolated along the axis can fall outside 0 to 255;
// unclamped, a channel would spill into its neighbour's bits. A red of 128 gives 15.56, stored as
// 16.
std::uint16_t to565(Colour c) {
    const auto r =
        static_cast<std::uint16_t>(std::clamp(std::lround(c.r * 31.0f / 255.0f), 0L, 31L));
    const auto g =
        static_cast<std::uint16_t>(std::clamp(std::lround(c.g * 63.0f / 255.0f), 0L, 63L));
    const auto b =
        static_cast<std::uint16_t>(std::clamp(std::lround(c.b * 31.0f / 255.0f), 0L, 31L));
    return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

// Copies the top bits of a channel into its empty low bits, so full scale is kept: 31 becomes 248
// | 7 = 255, and 0 stays 0.
Colour from565(std::uint16_t v) {
    const int r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
    return {static_cast<float>(r << 3 | r >> 2), static_cast<float>(g << 2 | g >> 4),
            static_cast<float>(b << 3 | b >> 2)};
}

float distance2(Colour a, Colour b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// One block: endpoints at the extremes of the texels along their principal axis, then each
// texel takes the nearest of the four palette colours.
void encodeBlock(const std::array<Colour, 16>& texels, std::uint8_t* out) {
    Colour mean{0, 0, 0};
    for (const Colour& c : texels) {
        mean.r += c.r / 16.0f;
        mean.g += c.g / 16.0f;
        mean.b += c.b / 16.0f;
    }
    // Upper triangle of the symmetric covariance matrix, in the order rr, rg, rb, gg, gb, bb.
    float cov[6] = {};
    for (const Colour& c : texels) {
        const float r = c.r - mean.r, g = c.g - mean.g, b = c.b - mean.b;
        cov[0] += r * r, cov[1] += r * g, cov[2] += r * b;
        cov[3] += g * g, cov[4] += g * b, cov[5] += b * b;
    }
    Colour axis{1.0f, 1.0f, 1.0f};
    // Power iteration: repeated multiplication by the matrix turns the axis towards the direction
    // of greatest variance.
    for (int i = 0; i < 8; ++i) {
        const Colour next{cov[0] * axis.r + cov[1] * axis.g + cov[2] * axis.b,
                          cov[1] * axis.r + cov[3] * axis.g + cov[4] * axis.b,
                          cov[2] * axis.r + cov[4] * axis.g + cov[5] * axis.b};
        const float length = std::sqrt(next.r * next.r + next.g * next.g + next.b * next.b);
        // A uniform block has zero covariance, and normalising would divide by zero. Its
        // projections are all 0 too, so both endpoints become the mean whatever the axis.
        if (length < 1e-6f) {
            break;
        }
        axis = {next.r / length, next.g / length, next.b / length};
    }
    float low = 1e9f, high = -1e9f;
    for (const Colour& c : texels) {
        const float t = (c.r - mean.r) * axis.r + (c.g - mean.g) * axis.g + (c.b - mean.b) * axis.b;
        low = std::min(low, t);
        high = std::max(high, t);
    }
    std::uint16_t c0 =
        to565({mean.r + axis.r * high, mean.g + axis.g * high, mean.b + axis.b * high});
    std::uint16_t c1 = to565({mean.r + axis.r * low, mean.g + axis.g * low, mean.b + axis.b * low});
    // Must happen before the palette is built, since the indices refer to the endpoints in their
    // stored order.
    if (c0 < c1) {
        std::swap(c0, c1);
    }
    std::uint32_t indices = 0;
    // With equal endpoints the indices stay 0, which selects c0 for all sixteen texels.
    if (c0 != c1) {
        // c0 > c1 selects the four-colour mode.
        const Colour e0 = from565(c0), e1 = from565(c1);
        const Colour palette[4] = {
            e0,
            e1,
            {(2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3},
            {(e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3},
        };
        for (int i = 0; i < 16; ++i) {
            std::uint32_t best = 0;
            float bestDistance = distance2(texels[i], palette[0]);
            for (std::uint32_t p = 1; p < 4; ++p) {
                const float d = distance2(texels[i], palette[p]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = p;
                }
            }
            // Texel 0 takes the lowest two bits; texel 5, the second of the second row, takes bits
            // 10 and 11.
            indices |= best << (2 * i);
        }
    }
    out[0] = static_cast<std::uint8_t>(c0), out[1] = static_cast<std::uint8_t>(c0 >> 8);
    out[2] = static_cast<std::uint8_t>(c1), out[3] = static_cast<std::uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
    }
}

// Stores the value low byte first, as DDS requires on any host. It overwrites in place, so the
// buffer must already reach offset + 4.
void put32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

// Both sizes must be at least 1, because width - 1 and height - 1 would wrap round at zero.
RgbaImage halve(const RgbaImage& image) {
    RgbaImage result;
    result.width = std::max(1u, image.width / 2);
    result.height = std::max(1u, image.height / 2);
    result.rgba.resize(std::size_t{result.width} * result.height * 4);
    for (std::uint32_t y = 0; y < result.height; ++y) {
        for (std::uint32_t x = 0; x < result.width; ++x) {
            // The clamps serve a side that is already 1 long: there 2 * x + 1 would be 1, past the
            // end, so texel 0 is read twice and the average runs along the other side alone.
            const std::uint32_t x0 = std::min(2 * x, image.width - 1);
            const std::uint32_t x1 = std::min(2 * x + 1, image.width - 1);
            const std::uint32_t y0 = std::min(2 * y, image.height - 1);
            const std::uint32_t y1 = std::min(2 * y + 1, image.height - 1);
            for (int c = 0; c < 4; ++c) {
                auto at = [&](std::uint32_t px, std::uint32_t py) {
                    return unsigned{image.rgba[(std::size_t{py} * image.width + px) * 4 + c]};
                };
                const unsigned sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                // Adding 2 rounds to nearest instead of down: texels 1, 2, 2 and 2 sum to 7 and
                // give 2, not 1.
                result.rgba[(std::size_t{y} * result.width + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    return result;
}

std::vector<std::uint8_t> compressBc1(const RgbaImage& image) {
    // Rounds up so a partial tile gets a whole block: 5 texels need 2 columns. In the second, x
    // runs 4, 5, 6, 7 and is clamped to 4 below.
    const std::uint32_t columns = (image.width + 3) / 4;
    const std::uint32_t rows = (image.height + 3) / 4;
    std::vector<std::uint8_t> blocks(std::size_t{columns} * rows * 8);
    for (std::uint32_t by = 0; by < rows; ++by) {
        for (std::uint32_t bx = 0; bx < columns; ++bx) {
            std::array<Colour, 16> texels;
            for (std::uint32_t i = 0; i < 16; ++i) {
                const std::uint32_t x = std::min(bx * 4 + i % 4, image.width - 1);
                const std::uint32_t y = std::min(by * 4 + i / 4, image.height - 1);
                const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
                texels[i] = {float(p[0]), float(p[1]), float(p[2])};
            }
            encodeBlock(texels, &blocks[(std::size_t{by} * columns + bx) * 8]);
        }
    }
    return blocks;
}

bool writeBc1Dds(const std::string& path, const RgbaImage& image, std::string& error) {
    namespace dds = image::dds;
    std::vector<std::vector<std::uint8_t>> levels;
    RgbaImage level = image;
    // The level is stored before the size test, so the 1 by 1 level is included. A 512 by 512
    // image yields 10 levels.
    for (;;) {
        levels.push_back(compressBc1(level));
        if (level.width == 1 && level.height == 1) {
            break;
        }
        level = halve(level);
    }

    // Zero filling covers the header fields not set below. Offsets count from the start of the
    // file, so they are 4 more than those within the header itself.
    std::vector<std::uint8_t> out(4 + dds::headerSize, 0);
    put32(out, 0, dds::magic);
    put32(out, 4, dds::headerSize);
    put32(out, 8,
          dds::flagCaps | dds::flagHeight | dds::flagWidth | dds::flagPixelFormat |
              dds::flagMipCount | dds::flagLinearSize);
    put32(out, 12, image.height);
    put32(out, 16, image.width);
    // The linear size is the byte count of the top level alone: 128 * 128 * 8 = 131072 for 512 by
    // 512.
    put32(out, 20, static_cast<std::uint32_t>(levels.front().size()));
    put32(out, 28, static_cast<std::uint32_t>(levels.size()));
    put32(out, 76, dds::pixelFormatSize);
    put32(out, 80, dds::pfFourCC);
    put32(out, 84, dds::fourCC('D', 'X', 'T', '1'));
    put32(out, 108, dds::capsTexture | dds::capsComplex | dds::capsMipmap);
    for (const auto& blocks : levels) {
        out.insert(out.end(), blocks.begin(), blocks.end());
    }

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
    // fwrite may only fill the stream's buffer. Flushing here brings a late failure, such as a
    // full disk, into the result, as Closer discards what fclose returns.
    if (!file || std::fwrite(out.data(), 1, out.size(), file.get()) != out.size() ||
        std::fflush(file.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace texgen
