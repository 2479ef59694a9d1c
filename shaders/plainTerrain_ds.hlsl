// Plain terrain domain program: one height-field sample lifts the point (times the draw factor,
// no relief, no animation) and the normal is the plane's own.

#include "Buffers.hlsli"
#include "PlainTerrain.hlsli"
#include "Terrain.hlsli"

Texture2D heightTexture : register(t0);
SamplerState terrainSampler : register(s0);

[domain("tri")]
PlainFragment main(PlainPatchFactors factors, float3 barycentric : SV_DomainLocation,
                   const OutputPatch<PlainControlPoint, 3> patch)
{
    float3 position = barycentric.x * patch[0].position + barycentric.y * patch[1].position +
                      barycentric.z * patch[2].position;
    float2 uv = barycentric.x * patch[0].uv + barycentric.y * patch[1].uv +
                barycentric.z * patch[2].uv;

    float field = heightTexture.SampleLevel(terrainSampler, uv, 0).r;
    float land = saturate((field - kCoastLevel) / (1.0 - kCoastLevel));
    position.y += timer.drawFactor * kHeightScale * land;

    float4 worldPosition = mul(float4(position, 1.0), matrices.world);
    float4 viewPosition = mul(worldPosition, matrices.view);

    PlainFragment output;
    output.position = mul(viewPosition, matrices.projection);
    output.worldPosition = worldPosition.xyz;
    output.normal = float3(0.0, timer.drawFactor < 0.0 ? -1.0 : 1.0, 0.0);
    output.viewDepth = viewPosition.z;
    output.coast = field - kCoastLevel;
    return output;
}
