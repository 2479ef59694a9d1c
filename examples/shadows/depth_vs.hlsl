// Places a mesh vertex as the light sees it: only depth is drawn into the shadow map.

cbuffer MatrixBuffer : register(b0)
{
    matrix world;
    matrix lightView;
    matrix lightProjection;
};

struct MeshVertex
{
    float3 position : POSITION;
};

float4 main(MeshVertex input) : SV_POSITION
{
    return mul(mul(mul(float4(input.position, 1.0), world), lightView), lightProjection);
}
