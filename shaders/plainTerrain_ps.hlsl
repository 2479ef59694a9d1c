// Plain terrain pixel program: one texture sample, lit by the ambient colour and the first
// directional light. Off the island the plane is dropped, as in the demo.

#include "Buffers.hlsli"
#include "PlainTerrain.hlsli"
#include "PostProcess.hlsli"

Texture2D surfaceTexture : register(t0);
SamplerState surfaceSampler : register(s0);

static const float kTextureWorldSize = 16.0; // world units covered by one repeat of the texture

float4 main(PlainFragment input) : SV_TARGET
{
    clip(input.coast);
    float3 albedo = surfaceTexture.Sample(surfaceSampler, input.worldPosition.xz /
                                                              kTextureWorldSize).rgb;
    DirectionalLightData sun = lights.directionalLights[0];
    float3 toLight = -normalize(sun.direction);
    float3 light = lights.ambient + sun.diffuse.rgb * saturate(dot(input.normal, toLight));
    return float4(albedo * light, encodeDepth(input.viewDepth));
}
