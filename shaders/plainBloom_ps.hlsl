// Plain composite: the scene brightened where the bright pass marked it (no blur), with the
// edges drawn over as dark outlines; one sample of each image.

#include "PostProcess.hlsli"

Texture2D brightTexture : register(t0);
Texture2D edgeTexture : register(t1);
SamplerState imageSampler : register(s0);

static const float kBloomStrength = 0.5;
static const float3 kOutlineColour = float3(0.02, 0.02, 0.04);
static const float kOutlineStrength = 0.85;

float4 main(TexturedFragment input) : SV_TARGET
{
    float4 bright = brightTexture.Sample(imageSampler, input.uv);
    float3 colour = bright.rgb * (1.0 + kBloomStrength * bright.a);
    float edge = edgeTexture.Sample(imageSampler, input.uv).r;
    colour = lerp(colour, kOutlineColour, saturate(edge) * kOutlineStrength);
    return float4(colour, 1.0);
}
