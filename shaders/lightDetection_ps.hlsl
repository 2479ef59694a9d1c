// The bright pass: keeps the scene colour and adds, in alpha, how strongly each pixel blooms.
// A soft knee above the threshold keeps the bloom from switching on abruptly.

#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

static const float kBrightThreshold = 0.45;
static const float kBrightKnee = 0.35;

float4 main(TexturedFragment input) : SV_TARGET
{
    float3 colour = sceneTexture.Sample(sceneSampler, input.uv).rgb;
    float luminance = dot(colour, kLuma);
    float bloomWeight = smoothstep(kBrightThreshold, kBrightThreshold + kBrightKnee, luminance);
    return float4(colour, bloomWeight);
}
