// isles_texgen: makes the demo's six textures, deterministically, into a directory (default
// "res"): two island colour maps, the island height field, a tileable noise texture, the
// rock surface texture (BC1 with a full mip chain) and the glowing orb of the light markers.
//
// Every texture is built from the tileable noise of Noise.h over the unit square, so the ones
// that are sampled with wrapping (noise, rock) repeat without seams.

#include "platform/image/PngWriter.h"
#include "tools/texgen/DdsWriter.h"
#include "tools/texgen/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using texgen::cellularNoise;
using texgen::fractalNoise;

struct Rgb {
    float r, g, b;
};

float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

// A per-texel variation in -1 to 1 that does not repeat in any visible pattern.
float grain(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    return static_cast<float>(texgen::hash(x, y, seed) >> 8) / 8388608.0f - 1.0f;
}

// Runs `texel` for the centre (u, v) of every texel of a size by size image.
template <typename Texel>
void forEachTexel(std::uint32_t size, Texel texel) {
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
            texel(x, y, u, v);
        }
    }
}

struct Palette {
    Rgb grassDark, grassLight, earthDark, earthLight, rockDark, rockLight;
};

// An island surface colour map: grass with lighter and darker patches, bare earth where one
// noise field is low, rock where another is high.
std::vector<std::uint8_t> islandColours(std::uint32_t size, const Palette& p, std::uint32_t seed) {
    std::vector<std::uint8_t> rgb(std::size_t{size} * size * 3);
    forEachTexel(size, [&](std::uint32_t x, std::uint32_t y, float u, float v) {
        const float tone = fractalNoise(u, v, 8, 6, 0.55f, seed);
        const float earthField = fractalNoise(u, v, 4, 5, 0.5f, seed + 100);
        const float rockField = fractalNoise(u, v, 6, 6, 0.6f, seed + 200);
        Rgb colour = mix(p.grassDark, p.grassLight, clamp01(0.5f + tone));
        const Rgb earth = mix(p.earthDark, p.earthLight, clamp01(0.5f + 0.8f * tone));
        colour = mix(colour, earth, smoothstep(-0.1f, -0.3f, earthField));
        const Rgb rock = mix(p.rockDark, p.rockLight, clamp01(0.5f + tone));
        colour = mix(colour, rock, smoothstep(0.2f, 0.35f, rockField));
        const float speck = 1.0f + 0.06f * grain(x, y, seed);
        std::uint8_t* out = &rgb[(std::size_t{y} * size + x) * 3];
        out[0] = toByte(colour.r * speck);
        out[1] = toByte(colour.g * speck);
        out[2] = toByte(colour.b * speck);
    });
    return rgb;
}

// The height field: highest around the middle, falling smoothly to zero before the borders
// along an irregular coast, with hills and ridges on top.
std::vector<std::uint8_t> heightField(std::uint32_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> grey(std::size_t{size} * size);
    forEachTexel(size, [&](std::uint32_t x, std::uint32_t y, float u, float v) {
        const float dx = u - 0.5f, dy = v - 0.5f;
        const float coast = fractalNoise(u, v, 3, 4, 0.5f, seed);
        const float r = std::sqrt(dx * dx + dy * dy) * 2.0f * (1.0f + 0.15f * coast);
        const float dome = 1.0f - smoothstep(0.0f, 0.85f, r);
        const float hills = fractalNoise(u, v, 6, 6, 0.5f, seed + 10);
        const float ridges = 1.0f - std::fabs(fractalNoise(u, v, 4, 5, 0.5f, seed + 20));
        const float border = smoothstep(0.0f, 0.05f, std::min({u, 1.0f - u, v, 1.0f - v}));
        const float h = std::pow(dome, 0.8f) * (0.7f + 0.2f * hills + 0.15f * ridges * ridges);
        grey[std::size_t{y} * size + x] = toByte(255.0f * clamp01(h * border));
    });
    return grey;
}

// Three independent fractal noise fields in red, green and blue, each tiling over the texture.
std::vector<std::uint8_t> noiseFields(std::uint32_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> rgb(std::size_t{size} * size * 3);
    forEachTexel(size, [&](std::uint32_t x, std::uint32_t y, float u, float v) {
        const float fields[3] = {fractalNoise(u, v, 4, 6, 0.5f, seed),
                                 fractalNoise(u, v, 4, 6, 0.5f, seed + 50),
                                 fractalNoise(u, v, 8, 5, 0.55f, seed + 100)};
        for (int c = 0; c < 3; ++c) {
            rgb[(std::size_t{y} * size + x) * 3 + c] = toByte(127.5f + 160.0f * fields[c]);
        }
    });
    return rgb;
}

// Rock and earth: irregular stones of varied tone, earth in the joints between them.
texgen::RgbaImage rockSurface(std::uint32_t size, std::uint32_t seed) {
    texgen::RgbaImage image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    const Rgb stoneDark{92, 84, 74}, stoneLight{158, 148, 132}, earth{74, 56, 40};
    forEachTexel(size, [&](std::uint32_t x, std::uint32_t y, float u, float v) {
        // Warping the lookup by tiling noise bends the joints into natural cracks.
        const float wu = u + 0.035f * fractalNoise(u, v, 6, 4, 0.5f, seed + 3);
        const float wv = v + 0.035f * fractalNoise(u, v, 6, 4, 0.5f, seed + 4);
        const auto cells = cellularNoise(wu, wv, 8, seed);
        const float jointNoise = 0.06f * fractalNoise(u, v, 24, 3, 0.5f, seed + 5);
        const float joint = smoothstep(0.03f, 0.16f, cells.second - cells.nearest + jointNoise);
        const float cellTone = static_cast<float>(cells.cellId >> 8) / 16777216.0f;
        const float surface = fractalNoise(u, v, 16, 5, 0.55f, seed + 1);
        Rgb stone = mix(stoneDark, stoneLight, clamp01(0.25f + 0.5f * cellTone + 0.5f * surface));
        stone = mix(stone, Rgb{110, 98, 70}, 0.3f * smoothstep(0.1f, 0.6f, surface)); // lichen
        const float earthTone = 1.0f + 0.3f * fractalNoise(u, v, 32, 3, 0.5f, seed + 2);
        const Rgb colour =
            mix(Rgb{earth.r * earthTone, earth.g * earthTone, earth.b * earthTone}, stone, joint);
        const float speck = 1.0f + 0.08f * grain(x, y, seed);
        std::uint8_t* out = &image.rgba[(std::size_t{y} * size + x) * 4];
        out[0] = toByte(colour.r * speck);
        out[1] = toByte(colour.g * speck);
        out[2] = toByte(colour.b * speck);
        out[3] = 255;
    });
    return image;
}

// A glowing orb: a white-hot core inside a blue-violet glow with faint swirls, its alpha
// fading to zero at the rim.
std::vector<std::uint8_t> manaOrb(std::uint32_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> rgba(std::size_t{size} * size * 4);
    forEachTexel(size, [&](std::uint32_t x, std::uint32_t y, float u, float v) {
        const float dx = u - 0.5f, dy = v - 0.5f;
        const float d = std::sqrt(dx * dx + dy * dy) * 2.0f;
        const float swirl = fractalNoise(u, v, 4, 4, 0.5f, seed);
        const float core = std::exp(-d * d * 10.0f);
        const float glow = std::exp(-d * 2.5f) * (0.85f + 0.3f * swirl);
        Rgb colour = mix(Rgb{120, 70, 255}, Rgb{80, 190, 255}, clamp01(0.5f + swirl));
        colour = mix(colour, Rgb{255, 255, 255}, clamp01(core * 1.2f));
        const float brightness = clamp01(0.55f + 0.6f * glow + core);
        const float alpha = clamp01(1.15f * glow + core) * (1.0f - smoothstep(0.75f, 1.0f, d));
        std::uint8_t* out = &rgba[(std::size_t{y} * size + x) * 4];
        out[0] = toByte(colour.r * brightness);
        out[1] = toByte(colour.g * brightness);
        out[2] = toByte(colour.b * brightness);
        out[3] = toByte(255.0f * alpha);
    });
    return rgba;
}

bool report(bool ok, const std::string& error) {
    if (!ok) {
        std::fprintf(stderr, "isles_texgen: %s\n", error.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "res";
    std::string error;

    // Sizes: colour maps and the height field at 512 texels give the 99-unit planes about five
    // texels per unit; the noise tiles and is sampled many times per frame, so 256 suffices;
    // the rock texture is BC1 (a sixth of the texel cost of a PNG upload at 512); the orb is
    // small on screen.
    const Palette green{{58, 98, 36},   {104, 146, 58}, {96, 70, 44},
                        {138, 104, 70}, {104, 102, 96}, {156, 152, 142}};
    const Palette dry{{122, 122, 60},  {168, 160, 88}, {150, 120, 80},
                      {196, 170, 120}, {128, 100, 84}, {176, 150, 128}};
    bool ok = report(
        image::writePng(dir + "/island1.png", 512, 512, 3, islandColours(512, green, 11), error),
        error);
    ok = ok && report(image::writePng(dir + "/island2.png", 512, 512, 3,
                                      islandColours(512, dry, 23), error),
                      error);
    ok = ok &&
         report(image::writePng(dir + "/island3Down.png", 512, 512, 1, heightField(512, 37), error),
                error);
    ok = ok && report(image::writePng(dir + "/noiseTexture.png", 256, 256, 3, noiseFields(256, 41),
                                      error),
                      error);
    ok = ok && report(texgen::writeBc1Dds(dir + "/brick1.dds", rockSurface(512, 53), error), error);
    ok = ok &&
         report(image::writePng(dir + "/mana.png", 128, 128, 4, manaOrb(128, 67), error), error);
    return ok ? 0 : 1;
}
