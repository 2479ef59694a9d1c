// Terrain domain program: places each tessellated point on the island surface and gives it the
// surface's normal.
//
// Height = rim mask * land * (kHeightScale + relief), where land is the height field above the
// coastline rescaled to 0..1 and the relief is noise at two scales, one of them drifting slowly
// with time. Everything is multiplied by `drawFactor`, so the underside (-2) hangs twice as deep
// as the top rises, with the same rocky detail; the whole island also bobs gently, top and
// underside together.
//
// Each texture is read once, as the four texels around the point (a gather): their bilinear
// blend is the value the sampler would give, and the blend's own slope gives the gradient, so
// the normal follows exactly the surface the height describes, at one texture read per source
// instead of three (a value and two finite differences).
//
// ISLES_TESS_HEATMAP, when defined, also hands the tessellation factor around each point to the
// pixel program (the inspector's heat map).

#include "Buffers.hlsli"
#include "Terrain.hlsli"

Texture2D heightTexture : register(t0);
Texture2D noiseTexture : register(t1);
SamplerState terrainSampler : register(s0);

static const float kDetailTiling = 2.0;
static const float kSwayTiling = 1.5;
static const float kSwaySpeed = 0.012; // texture widths per second
static const float kBobSpeed = 0.6;    // radians per second

// A texture channel around a point: the bilinear value and its slope per unit of texture
// coordinate.
struct Bilinear
{
    float value;
    float2 slope;
};

// The four texels around `uv` (gathered as x: (0, 1), y: (1, 1), z: (1, 0), w: (0, 0)) blended
// as the sampler's bilinear filter blends them. The gather is taken at the corner the four share,
// so the texels it picks are exactly those the weights are computed for.
Bilinear blend(float4 texels, float2 weight, float2 size)
{
    Bilinear result;
    float top = lerp(texels.w, texels.z, weight.x);
    float bottom = lerp(texels.x, texels.y, weight.x);
    result.value = lerp(top, bottom, weight.y);
    result.slope = size * float2(lerp(texels.z - texels.w, texels.y - texels.x, weight.y),
                                 bottom - top);
    return result;
}

struct GatherPlace
{
    float2 corner; // texture coordinate of the corner the four texels share
    float2 weight; // bilinear weights towards the far texels
};

GatherPlace placeGather(float2 uv, float2 size)
{
    float2 texel = uv * size - 0.5;
    float2 first = floor(texel);
    GatherPlace place;
    place.corner = (first + 1.0) / size;
    place.weight = texel - first;
    return place;
}

Bilinear heightAt(float2 uv)
{
    uint width, height;
    heightTexture.GetDimensions(width, height);
    float2 size = float2(max(width, 1u), max(height, 1u));
    GatherPlace place = placeGather(uv, size);
    return blend(heightTexture.GatherRed(terrainSampler, place.corner), place.weight, size);
}

Bilinear noiseAt(float2 uv, bool green)
{
    uint width, height;
    noiseTexture.GetDimensions(width, height);
    float2 size = float2(max(width, 1u), max(height, 1u));
    GatherPlace place = placeGather(uv, size);
    float4 texels = green ? noiseTexture.GatherGreen(terrainSampler, place.corner)
                          : noiseTexture.GatherRed(terrainSampler, place.corner);
    return blend(texels, place.weight, size);
}

// Rises from 0 at the plane's border to 1 over kRimWidth, with its slope.
Bilinear rimMask(float2 uv)
{
    float2 toBorder = min(uv, kPlaneUvMax - uv);
    float2 outward = uv < kPlaneUvMax - uv ? 1.0 : -1.0;
    bool alongU = toBorder.x < toBorder.y;
    float nearest = alongU ? toBorder.x : toBorder.y;
    float2 direction = alongU ? float2(outward.x, 0.0) : float2(0.0, outward.y);
    float t = saturate((nearest - kRimStart) / kRimWidth);
    Bilinear rim;
    rim.value = t * t * (3.0 - 2.0 * t);
    rim.slope = direction * (6.0 * t * (1.0 - t) / kRimWidth);
    return rim;
}

// Exactly zero at the coastline and the border, positive on the island, slightly negative beyond
// the coast (Terrain.hlsli); `field` is the height field there, already read.
Bilinear surfaceHeight(float2 uv, Bilinear field)
{
    Bilinear land;
    land.value = max((field.value - kCoastLevel) / (1.0 - kCoastLevel), kLandFloor);
    land.slope = field.slope / (1.0 - kCoastLevel);

    Bilinear detail = noiseAt(uv * kDetailTiling, false);
    float2 drift = timer.time * kSwaySpeed * float2(1.0, 0.6);
    Bilinear sway = noiseAt(uv * kSwayTiling + drift, true);
    float relief = kHeightScale + kDetailScale * (detail.value - 0.5) +
                   kSwayScale * (sway.value - 0.5);
    float2 reliefSlope =
        kDetailScale * kDetailTiling * detail.slope + kSwayScale * kSwayTiling * sway.slope;

    Bilinear rim = rimMask(uv);
    Bilinear surface;
    surface.value = rim.value * land.value * relief;
    surface.slope = rim.slope * land.value * relief + rim.value * land.slope * relief +
                    rim.value * land.value * reliefSlope;
    return surface;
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

    Bilinear field = heightAt(uv);
    Bilinear surface = surfaceHeight(uv, field);
    position.y += timer.drawFactor * surface.value + bobOffset();

    // Slopes of the displaced surface along x (u) and z (v), per world unit.
    float2 slope = surface.slope * (timer.drawFactor / unitsPerUv(patch));
    // The underside is seen from below: its outside faces down. (A select, not a branch: see
    // shaders/README.md on branching on constant-buffer values.)
    float outside = timer.drawFactor < 0.0 ? -1.0 : 1.0;
    float3 normal = outside * normalize(float3(-slope.x, 1.0, -slope.y));

    float4 worldPosition = mul(float4(position, 1.0), matrices.world);
    float4 viewPosition = mul(worldPosition, matrices.view);

    TerrainFragment output;
    output.position = mul(viewPosition, matrices.projection);
    output.worldPositionDepth = float4(worldPosition.xyz, viewPosition.z);
    float3 worldNormal = normalize(mul(normal, (float3x3)matrices.world));
    output.normalCoast = float4(worldNormal, surface.value);

    // The eye is the view space origin; the view's rotation turns it back to world space. The
    // pixel program's point lights need the way to it.
    output.eye = float4(mul((float3x3)matrices.view, -matrices.view[3].xyz), 0.0);
#if defined(ISLES_TESS_HEATMAP)
    // Each edge's own factor along it, blended inside: edge i lies where barycentric i is 0,
    // and there only its weight is left. Neighbouring blocks share their edges' factors, so the
    // colours run on across blocks without seams.
    float3 weights = barycentric.yzx * barycentric.zxy + 1e-6;
    float edgeBlend = dot(weights, float3(factors.edges[0], factors.edges[1], factors.edges[2])) /
                      (weights.x + weights.y + weights.z);
    output.tessFactor = float4(edgeBlend, 0.0, 0.0, 0.0);
#endif
    return output;
}
