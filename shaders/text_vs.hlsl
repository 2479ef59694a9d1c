// Transforms a mesh vertex by the world, view and projection matrices and passes its texture
// coordinates on. Shared by the light spheres and the full-screen post-processing quads.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

struct MeshVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

TexturedFragment main(MeshVertex input)
{
    float4 viewPosition = mul(mul(float4(input.position, 1.0), matrices.world), matrices.view);

    TexturedFragment output;
    output.position = mul(viewPosition, matrices.projection);
    output.uv = input.uv;
    output.viewDepth = viewPosition.z;
    return output;
}
