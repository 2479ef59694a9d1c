// Places a mesh vertex for the camera and for the light: the pixel program looks its point up
// in the shadow map.

cbuffer MatrixBuffer : register(b0)
{
    matrix world;
    matrix view;
    matrix projection;
};

cbuffer LightMatrixBuffer : register(b1)
{
    matrix lightView;
    matrix lightProjection;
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
    float3 normal : NORMAL;
    float4 lightPosition : TEXCOORD1; // clip space of the light
};

Fragment main(MeshVertex input)
{
    Fragment output;
    const float4 world4 = mul(float4(input.position, 1.0), world);
    output.position = mul(mul(world4, view), projection);
    output.normal = normalize(mul(input.normal, (float3x3)world));
    output.lightPosition = mul(mul(world4, lightView), lightProjection);
    return output;
}
