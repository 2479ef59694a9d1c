// The bright pass: keeps the scene colour and adds, in alpha, how strongly each pixel blooms
// (bloomWeight, PostProcess.hlsli).

#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

float4 main(TexturedFragment input) : SV_TARGET
{
    float3 colour = sceneTexture.Sample(sceneSampler, input.uv).rgb;
    return float4(colour, bloomWeight(colour));
}
