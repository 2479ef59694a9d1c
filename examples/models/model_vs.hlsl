// Places a model vertex and hands its normal, in world space, to the pixel program.

cbuffer MatrixBuffer : register(b0)
{
    matrix world;
    matrix view;
    matrix projection;
};

struct MeshVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

struct Fragment
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

Fragment main(MeshVertex input)
{
    Fragment output;
    output.position = mul(mul(mul(float4(input.position, 1.0), world), view), projection);
    output.uv = input.uv;
    // Models may be scaled unevenly; the normal is renormalised in the pixel program.
    output.normal = mul(input.normal, (float3x3)world);
    return output;
}
