// Test program: writes the texture coordinates as float4 where text_ps reads float2, as
// Direct3D allows a pixel program to read fewer components than the vertex program writes.
cbuffer Matrices : register(b0)
{
    float4x4 world;
};

struct Fragment
{
    float4 position : SV_POSITION;
    float4 uv : TEXCOORD0;
    float viewDepth : TEXCOORD1;
};

Fragment main(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    Fragment output;
    output.position = mul(float4(position, 1.0), world);
    output.uv = float4(uv, 0.0, 1.0);
    output.viewDepth = 1.0;
    return output;
}
