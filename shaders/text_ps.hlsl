// Draws a mesh with one texture, unlit. The view depth goes to alpha so that the edge pass sees
// these objects' outlines too (see PostProcess.hlsli).

#include "PostProcess.hlsli"

Texture2D surfaceTexture : register(t0);
SamplerState surfaceSampler : register(s0);

float4 main(TexturedFragment input) : SV_TARGET
{
    float3 colour = surfaceTexture.Sample(surfaceSampler, input.uv).rgb;
    return float4(colour, encodeDepth(input.viewDepth));
}
