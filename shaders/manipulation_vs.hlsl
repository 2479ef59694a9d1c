// Terrain vertex program: hands each plane vertex to the hull program undisplaced, together with
// what the hull needs and cannot compute itself (it receives no matrices): the point in world
// space, how large one world unit appears on screen there, and the clip positions of the highest
// and lowest points the domain program could move it to.

#include "Buffers.hlsli"
#include "Terrain.hlsli"

// Half the height of the window in pixels; tessellation is sized against it.
static const float kReferenceHalfHeight = 330.0;
// Keeps points at or behind the eye from dividing by zero; their patches get the largest factor.
static const float kNearestDepth = 0.1;

struct MeshVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

float4 toClip(float4 worldPosition)
{
    return mul(mul(worldPosition, matrices.view), matrices.projection);
}

TerrainControlPoint main(MeshVertex input)
{
    float4 worldPosition = mul(float4(input.position, 1.0), matrices.world);
    float4 worldUp = mul(float4(0.0, 1.0, 0.0, 0.0), matrices.world);
    float4 clip = toClip(worldPosition);

    TerrainControlPoint output;
    output.position = input.position;
    output.uv = input.uv;
    output.worldPosition = worldPosition.xyz;
    // projection[1][1] turns a unit of height at view depth w into w's share of half the screen.
    output.pixelsPerUnit =
        matrices.projection[1][1] * kReferenceHalfHeight / max(clip.w, kNearestDepth);
    output.clipLowest = toClip(worldPosition - kMaxDisplacement * worldUp);
    output.clipHighest = toClip(worldPosition + kMaxDisplacement * worldUp);
    return output;
}
