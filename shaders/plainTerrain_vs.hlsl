// Plain terrain vertex program: hands the plane's points to the hull unchanged (the domain
// program transforms them).

#include "PlainTerrain.hlsli"

struct MeshVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

PlainControlPoint main(MeshVertex input)
{
    PlainControlPoint output;
    output.position = input.position;
    output.uv = input.uv;
    return output;
}
