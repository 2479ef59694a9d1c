// Conventions shared by the scene programs and the post-processing passes.
//
// The scene image (RGBA32F) carries the lit colour in rgb and the view depth, divided by
// kDepthRange, in alpha; the target is cleared with alpha 1, so the background reads as far
// away. The edge pass finds silhouettes in that depth and creases in its brightness and writes
// the outline strength in r of its image, with the scene colour in g, b, a. The bright pass
// keeps the bright parts of the scene (colour times bloomWeight) blurred along the rows: the
// first half of the bloom. The final pass, which reads only the bright and the edge image,
// blurs the bright image along the columns (the second half), adds that to the scene colour
// and draws the outlines.
//
// The bloom blur is a Gaussian-like bell, (1 - t^2)^2 for t from -1 to 1 across kBloomRadius of
// the screen height each way, split into a row and a column pass. Each pass places kBloomTaps taps in
// equal strata, each by a per-pixel noise, so the two passes together average kBloomTaps^2
// points without the ghost copies that fixed sparse taps leave. Pixels are shaded in 2x2 quads,
// and fine derivatives are the differences between a quad's pixels, so each pixel reads only its
// quarter of the strata and the quad adds the four parts up (quadSum): a quarter of the reads,
// for a blur that also spans the quad's pixel (invisible at this radius). Reads are whole
// texels (Load): no filtering is needed at those distances, and a Load costs the software
// rasterizer far less than a filtered sample.

#ifndef ISLES_POST_PROCESS_HLSLI
#define ISLES_POST_PROCESS_HLSLI

// The scene's far plane: the build gives every program the value the C++ side uses.
#ifndef ISLES_FAR_PLANE
#error ISLES_FAR_PLANE, the scene far plane, is not defined: the build defines it
#endif
static const float kDepthRange = ISLES_FAR_PLANE;
static const float3 kLuma = float3(0.2126, 0.7152, 0.0722);

static const float kBloomThreshold = 0.45;
static const float kBloomKnee = 0.35;
static const float kBloomRadius = 0.07; // fraction of the screen height
#ifndef ISLES_BLOOM_TAPS_PER_PIXEL
#define ISLES_BLOOM_TAPS_PER_PIXEL 2
#endif
static const int kBloomTapsPerPixel = ISLES_BLOOM_TAPS_PER_PIXEL;
static const int kBloomTaps = 4 * kBloomTapsPerPixel; // per direction, over a pixel quad

float encodeDepth(float viewDepth)
{
    return saturate(viewDepth / kDepthRange);
}

// How strongly a colour blooms: not below kBloomThreshold, fully from kBloomKnee above it, with a
// soft knee so the bloom does not switch on abruptly.
float bloomWeight(float3 colour)
{
    return smoothstep(kBloomThreshold, kBloomThreshold + kBloomKnee, dot(colour, kLuma));
}

// Interleaved gradient noise: a cheap per-pixel value in [0, 1) without visible structure.
float screenNoise(float2 pixel)
{
    return frac(52.9829189 * frac(dot(pixel, float2(0.06711056, 0.00583715))));
}

int2 imageSize(Texture2D image)
{
    uint width, height;
    image.GetDimensions(width, height);
    return int2(width, height);
}

// The texel at `pixel`, clamped to the image as the passes' samplers clamp.
float4 loadClamped(Texture2D image, int2 pixel, int2 size)
{
    return image.Load(int3(clamp(pixel, 0, size - 1), 0));
}

// Where this pixel's tap `i` of the bloom blur lies, t in -1..1: the quad's four pixels take
// interleaved strata, each placed by the pixel's noise `jitter`.
float bloomTap(int i, int2 pixel, float jitter)
{
    int stratum = 4 * i + (pixel.x & 1) + 2 * (pixel.y & 1);
    return -1.0 + 2.0 * (stratum + jitter) / kBloomTaps;
}

// Close to exp(-3 t^2) (within 0.09), at three multiplies instead of an exponential per tap.
float bloomTapWeight(float t)
{
    float inside = 1.0 - t * t;
    return inside * inside;
}

// The value of the pixel's neighbour in its 2x2 quad along the row, and along the column. A fine
// derivative is the difference between the two pixels of a quad's row (ddx) or column (ddy).
float4 rowPartner(float4 value, int2 pixel)
{
    float4 change = ddx_fine(value);
    return (pixel.x & 1) == 0 ? value + change : value - change;
}

float4 columnPartner(float4 value, int2 pixel)
{
    float4 change = ddy_fine(value);
    return (pixel.y & 1) == 0 ? value + change : value - change;
}

// `value` summed over the pixel's 2x2 quad.
float4 quadSum(float4 value, int2 pixel)
{
    float4 alongRow = ddx_fine(value);
    float4 pair = 2.0 * value + ((pixel.x & 1) == 0 ? alongRow : -alongRow);
    float4 alongColumn = ddy_fine(pair);
    return 2.0 * pair + ((pixel.y & 1) == 0 ? alongColumn : -alongColumn);
}

// What text_vs hands every pixel program that draws with it.
struct TexturedFragment
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
    float viewDepth : TEXCOORD1;
};

#endif
