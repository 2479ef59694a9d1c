// Plain edge pass: the Roberts cross of brightness (four samples), thresholded.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

static const float kEdgeThreshold = 0.2;

float brightnessAt(float2 uv)
{
    return dot(sceneTexture.SampleLevel(sceneSampler, uv, 0).rgb, kLuma);
}

float4 main(TexturedFragment input) : SV_TARGET
{
    float2 texel = 1.0 / max(float2(screen.screenWidth, screen.screenHeight), 1.0);
    float here = brightnessAt(input.uv);
    float right = brightnessAt(input.uv + float2(texel.x, 0.0));
    float below = brightnessAt(input.uv + float2(0.0, texel.y));
    float diagonal = brightnessAt(input.uv + texel);
    float edge = step(kEdgeThreshold, abs(here - diagonal) + abs(right - below));
    return float4(edge, edge, edge, 1.0);
}
