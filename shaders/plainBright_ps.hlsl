// Plain bright pass: the scene colour, and in alpha whether it is above a brightness threshold.

#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

static const float kBrightThreshold = 0.6;

float4 main(TexturedFragment input) : SV_TARGET
{
    float3 colour = sceneTexture.Sample(sceneSampler, input.uv).rgb;
    return float4(colour, step(kBrightThreshold, dot(colour, kLuma)));
}
