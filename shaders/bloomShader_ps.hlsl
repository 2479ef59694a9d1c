// The final composite: the scene (carried in the edge image's g, b, a), plus the bloom, with the
// edge image's outlines (r) drawn over it as dark lines.
//
// The bloom's column half: the bright pass left each row's blur of the bright parts in the
// bright image; blurring that along the column completes the blur (PostProcess.hlsli).

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D brightTexture : register(t0);
Texture2D edgeTexture : register(t1);
SamplerState imageSampler : register(s0);

static const float kBloomStrength = 0.9;
static const float3 kOutlineColour = float3(0.02, 0.02, 0.04);
static const float kOutlineStrength = 0.85;

float3 bloomAlongColumn(int2 pixel)
{
    int2 size = imageSize(brightTexture);
    float radius = kBloomRadius * screen.screenHeight;
    // One noise per row, not per pixel: a row's pixels then read the same rows, which the
    // software rasterizer's caches reward (per-pixel placement cost a third of the pass), and the
    // row pass's per-pixel noise still breaks up the pattern.
    float jitter = screenNoise(float2(pixel.y, 17.0));
    float4 sum = 0.0; // weighted colour, weight
    [unroll] for (int i = 0; i < kBloomTapsPerPixel; ++i)
    {
        float t = bloomTap(i, pixel, jitter);
        float3 rowBlur = loadClamped(brightTexture, pixel + int2(0, round(t * radius)), size).rgb;
        sum += bloomTapWeight(t) * float4(rowBlur, 1.0);
    }
    sum = quadSum(sum, pixel);
    return sum.rgb / sum.a;
}

float4 main(TexturedFragment input) : SV_TARGET
{
    float4 edgeAndScene = edgeTexture.SampleLevel(imageSampler, input.uv, 0);
    float3 colour = edgeAndScene.gba + kBloomStrength * bloomAlongColumn(int2(input.position.xy));
    colour = lerp(colour, kOutlineColour, saturate(edgeAndScene.r) * kOutlineStrength);
    return float4(colour, 1.0);
}
