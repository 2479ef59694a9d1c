// The edge pass: outlines in r, and the row half of the bloom blur in g, b, a (PostProcess.hlsli).
//
// Silhouettes come from the scene's depth (alpha). A first derivative of depth would outline
// every surface seen at a glancing angle (the flat rim of an island at eye level became a thick
// band), so the filter takes the change of slope instead: the second difference along the row
// and along the column, over inverse depth, which runs linearly across any plane on screen.
// Planes at any angle give zero; a jump from an island to what lies behind it gives about the
// relative size of the jump.
//
// Creases come from the gradient of brightness (central differences), where the lighting turns
// sharply; its threshold is high so that texture detail does not outline itself. The edge
// strength runs from 0 to 1.
//
// Five texels (the pixel and its four neighbours) serve both filters; all reads are whole texels.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

static const float kSilhouetteLow = 0.08;
static const float kSilhouetteHigh = 0.25;
static const float kCreaseLow = 0.6;
static const float kCreaseHigh = 1.2;
static const float kCreaseWeight = 0.6;
// The filters were tuned on 3-row Sobel sums (weights 1, 2, 1): one row counts 4 times less.
static const float kSobelScale = 4.0;

float edgeAt(Texture2D image, float4 centre, int2 pixel, int2 size)
{
    float4 left = loadClamped(image, pixel + int2(-1, 0), size);
    float4 right = loadClamped(image, pixel + int2(1, 0), size);
    float4 up = loadClamped(image, pixel + int2(0, -1), size);
    float4 down = loadClamped(image, pixel + int2(0, 1), size);

    float4 nearness = 1.0 / max(float4(left.a, right.a, up.a, down.a), 1e-4);
    float nearHere = 1.0 / max(centre.a, 1e-4);
    float slopeChange = abs(nearness.x - 2.0 * nearHere + nearness.y) +
                        abs(nearness.z - 2.0 * nearHere + nearness.w);
    float largest = max(max(max(nearness.x, nearness.y), max(nearness.z, nearness.w)), nearHere);
    float silhouette = smoothstep(kSilhouetteLow, kSilhouetteHigh, slopeChange / largest);

    float2 brightnessGradient = kSobelScale * float2(dot(right.rgb - left.rgb, kLuma),
                                                     dot(down.rgb - up.rgb, kLuma));
    float crease = kCreaseWeight * smoothstep(kCreaseLow, kCreaseHigh, length(brightnessGradient));
    return max(silhouette, crease);
}

// The row half of the bloom: the bright parts of the scene (colour times bloomWeight) blurred
// along the row, this pixel's taps added up over its quad.
float3 bloomAlongRow(Texture2D image, int2 pixel, int2 size)
{
    float radius = kBloomRadius * screen.screenHeight;
    float jitter = screenNoise(pixel);
    float4 sum = 0.0; // weighted colour, weight
    [unroll] for (int i = 0; i < kBloomTapsPerPixel; ++i)
    {
        float t = bloomTap(i, pixel, jitter);
        float3 colour = loadClamped(image, pixel + int2(round(t * radius), 0), size).rgb;
        sum += bloomTapWeight(t) * float4(colour * bloomWeight(colour), 1.0);
    }
    sum = quadSum(sum, pixel);
    return sum.rgb / sum.a;
}

float4 main(TexturedFragment input) : SV_TARGET
{
    int2 pixel = int2(input.position.xy);
    int2 size = imageSize(sceneTexture);
    float4 centre = sceneTexture.SampleLevel(sceneSampler, input.uv, 0);
    return float4(edgeAt(sceneTexture, centre, pixel, size),
                  bloomAlongRow(sceneTexture, pixel, size));
}
