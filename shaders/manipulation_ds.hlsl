// Terrain domain program: places each tessellated point on the island surface and gives it the
// surface's normal.
//
// Height = rim mask * land * (kHeightScale + relief), where land is the height field above the
// coastline rescaled to 0..1 and the relief is noise at two scales, one of them drifting slowly
// with time. Everything is multiplied by `drawFactor`, so the underside (-2) hangs twice as deep
// as the top rises, with the same rocky detail; the whole island also bobs gently, top and
// underside together. Normals are finite differences of that same height, so the lighting shows
// every bump the geometry has.

#include "Buffers.hlsli"
#include "Terrain.hlsli"

Texture2D heightTexture : register(t0);
Texture2D noiseTexture : register(t1);
SamplerState terrainSampler : register(s0);

static const float kDetailTiling = 2.0;
static const float kNormalStep = 0.25; // world units
static const float kSwayTiling = 1.5;
static const float kSwaySpeed = 0.012; // texture widths per second
static const float kBobSpeed = 0.6;    // radians per second

float rimMask(float2 uv)
{
    float2 toBorder = min(uv, kPlaneUvMax - uv);
    return smoothstep(kRimStart, kRimStart + kRimWidth, min(toBorder.x, toBorder.y));
}

float heightField(float2 uv)
{
    return heightTexture.SampleLevel(terrainSampler, uv, 0).r;
}

// Never negative, exactly zero at the coastline and the border.
float surfaceHeight(float2 uv)
{
    float land = saturate((heightField(uv) - kCoastLevel) / (1.0 - kCoastLevel));
    float detail = noiseTexture.SampleLevel(terrainSampler, uv * kDetailTiling, 0).r - 0.5;
    float2 drift = timer.time * kSwaySpeed * float2(1.0, 0.6);
    float sway = noiseTexture.SampleLevel(terrainSampler, uv * kSwayTiling + drift, 0).g - 0.5;
    return rimMask(uv) * land * (kHeightScale + kDetailScale * detail + kSwayScale * sway);
}

// World units per unit of texture coordinate, from the patch itself (a plane maps both evenly).
float unitsPerUv(const OutputPatch<TerrainPatchPoint, 3> patch)
{
    float along = 0.0;
    float across = 0.0;
    [unroll] for (int i = 0; i < 3; ++i)
    {
        int j = (i + 1) % 3;
        along += distance(patch[i].position.xz, patch[j].position.xz);
        across += distance(patch[i].uv, patch[j].uv);
    }
    return along / max(across, 1e-6);
}

// Islands at different places bob out of step.
float bobOffset()
{
    float3 origin = matrices.world[3].xyz;
    return kBobAmplitude * sin(timer.time * kBobSpeed + 0.05 * (origin.x + origin.z));
}

[domain("tri")]
TerrainFragment main(TerrainPatchFactors factors, float3 barycentric : SV_DomainLocation,
                     const OutputPatch<TerrainPatchPoint, 3> patch)
{
    float3 position = barycentric.x * patch[0].position + barycentric.y * patch[1].position +
                      barycentric.z * patch[2].position;
    float2 uv = barycentric.x * patch[0].uv + barycentric.y * patch[1].uv +
                barycentric.z * patch[2].uv;

    float surface = surfaceHeight(uv);
    position.y += timer.drawFactor * surface + bobOffset();

    // Slopes of the displaced surface along x (u) and z (v), per world unit, over a step no
    // finer than the tessellation can follow, so the shading matches the geometry. Forward
    // differences: two more height evaluations instead of four.
    uint width, height;
    heightTexture.GetDimensions(width, height);
    float worldPerUv = unitsPerUv(patch);
    float2 step = max(1.0 / float2(max(width, 1u), max(height, 1u)), kNormalStep / worldPerUv);
    float scale = timer.drawFactor / worldPerUv;
    float slopeX = scale * (surfaceHeight(uv + float2(step.x, 0.0)) - surface) / step.x;
    float slopeZ = scale * (surfaceHeight(uv + float2(0.0, step.y)) - surface) / step.y;
    float3 normal = normalize(float3(-slopeX, 1.0, -slopeZ));
    // The underside is seen from below: its outside faces down. (A select, not a branch: see
    // manipulation_ps on branching on constant-buffer values.)
    normal *= timer.drawFactor < 0.0 ? -1.0 : 1.0;

    float4 worldPosition = mul(float4(position, 1.0), matrices.world);
    float4 viewPosition = mul(worldPosition, matrices.view);

    TerrainFragment output;
    output.position = mul(viewPosition, matrices.projection);
    output.uv = uv;
    output.worldPosition = worldPosition.xyz;
    output.normal = mul(normal, (float3x3)matrices.world);
    // The eye is the view space origin; the view's rotation turns directions back to world.
    output.toEye = mul((float3x3)matrices.view, -viewPosition.xyz);
    output.viewDepth = viewPosition.z;
    output.coast = heightField(uv) - kCoastLevel;
    return output;
}
