// The final composite: the scene (carried in the bright image's rgb), plus a wide, soft blur of
// its bright areas, with the edge image drawn over it as dark outlines.
//
// The blur gathers kBloomTaps samples on a golden-angle spiral whose taps cover the disc evenly,
// weighted by a Gaussian. Each pixel turns the spiral by its own angle from a screen-space
// noise, which trades the ghost rings a fixed pattern leaves around small bright spots for a
// fine, even grain. The spiral is unrolled, so its offsets and weights are constants and a tap
// costs one rotation and one texture read.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D brightTexture : register(t0);
Texture2D edgeTexture : register(t1);
SamplerState imageSampler : register(s0);

#ifndef ISLES_BLOOM_TAPS
#define ISLES_BLOOM_TAPS 24
#endif
static const int kBloomTaps = ISLES_BLOOM_TAPS;
static const float kBloomRadius = 0.07; // fraction of the screen height
static const float kBloomStrength = 0.9;
static const float kGoldenAngle = 2.39996323;
static const float3 kOutlineColour = float3(0.02, 0.02, 0.04);
static const float kOutlineStrength = 0.85;

// Interleaved gradient noise: a cheap per-pixel value in [0, 1) without visible structure.
float screenNoise(float2 pixel)
{
    return frac(52.9829189 * frac(dot(pixel, float2(0.06711056, 0.00583715))));
}

float3 bloomAround(float2 uv, float2 pixel)
{
    float2 texel = 1.0 / max(float2(screen.screenWidth, screen.screenHeight), 1.0);
    float2 radius = kBloomRadius * screen.screenHeight * texel;
    float turn = screenNoise(pixel) * 6.28318531;
    float2x2 rotation = float2x2(cos(turn), -sin(turn), sin(turn), cos(turn));

    float3 sum = 0.0;
    float weightSum = 0.0;
    [unroll] for (int i = 0; i < kBloomTaps; ++i)
    {
        float r = sqrt((i + 0.5) / kBloomTaps);
        float2 spiral = r * float2(cos(i * kGoldenAngle), sin(i * kGoldenAngle));
        float weight = exp(-3.0 * r * r);
        float4 bright =
            brightTexture.SampleLevel(imageSampler, uv + mul(rotation, spiral) * radius, 0);
        sum += bright.rgb * bright.a * weight;
        weightSum += weight;
    }
    return sum / weightSum;
}

float4 main(TexturedFragment input) : SV_TARGET
{
    float3 scene = brightTexture.Sample(imageSampler, input.uv).rgb;
    float3 colour = scene + kBloomStrength * bloomAround(input.uv, input.position.xy);

    float edge = edgeTexture.Sample(imageSampler, input.uv).r;
    colour = lerp(colour, kOutlineColour, saturate(edge) * kOutlineStrength);
    return float4(colour, 1.0);
}
