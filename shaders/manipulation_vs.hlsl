// Terrain vertex program: hands each plane vertex to the hull program undisplaced, together with
// what the hull needs and cannot compute itself (it receives no matrices): the point's clip
// position, the clip-space direction the domain program displaces along, and how the on-screen
// size of a unit changes over the plane.

#include "Buffers.hlsli"
#include "Terrain.hlsli"

// Half the height of the window in pixels; tessellation is sized against it.
static const float kReferenceHalfHeight = 330.0;

struct MeshVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

TerrainControlPoint main(MeshVertex input)
{
    float4x4 toClip = mul(mul(matrices.world, matrices.view), matrices.projection);

    TerrainControlPoint output;
    output.position = input.position;
    output.uv = input.uv;
    output.clip = mul(float4(input.position, 1.0), toClip);
    output.clipUp = toClip[1];
    // Clip w is affine in the object position (its column of toClip). projection[1][1] turns a
    // length at w into w's share of half the screen, so w over that scale is a unit's size in
    // pixels, inverted.
    float lensScale = matrices.projection[1][1] * kReferenceHalfHeight;
    output.depthScale = float4(toClip[0].w, toClip[1].w, toClip[2].w, toClip[3].w) / lensScale;
    return output;
}
