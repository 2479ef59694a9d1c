// The records the plain terrain programs (plainTerrain_vs/hs/ds/ps) pass from stage to stage:
// the least the yardstick frame needs. They bind the same registers as the demo's terrain
// programs, so ManipulationShader draws with either set.

#ifndef ISLES_PLAIN_TERRAIN_HLSLI
#define ISLES_PLAIN_TERRAIN_HLSLI

// Vertex -> hull -> domain: the plane point, undisplaced.
struct PlainControlPoint
{
    float3 position : POSITION; // object space
    float2 uv : TEXCOORD0;
};

struct PlainPatchFactors
{
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
};

// Domain -> pixel.
struct PlainFragment
{
    float4 position : SV_POSITION;
    float3 worldPosition : TEXCOORD0;
    float3 normal : NORMAL;   // world space, flat: straight up, or down for the underside
    float viewDepth : TEXCOORD1;
    float coast : TEXCOORD2;  // height field minus kCoastLevel: negative off the island
};

#endif
