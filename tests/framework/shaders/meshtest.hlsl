// A plain program for mesh tests: the three matrices as the frame uses them, and the texture
// coordinate written as colour (red u, green v, blue 1) so a test can see orientation.
cbuffer MatrixBuffer : register(b0)
{
    matrix worldMatrix;
    matrix viewMatrix;
    matrix projectionMatrix;
};

struct VertexInput
{
    float4 position : POSITION;
    float2 tex : TEXCOORD0;
    float3 normal : NORMAL;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float2 tex : TEXCOORD0;
};

PixelInput vsMain(VertexInput input)
{
    PixelInput output;
    input.position.w = 1.0f;
    output.position = mul(input.position, worldMatrix);
    output.position = mul(output.position, viewMatrix);
    output.position = mul(output.position, projectionMatrix);
    output.tex = input.tex;
    return output;
}

float4 psMain(PixelInput input) : SV_TARGET
{
    return float4(input.tex, 1.0f, 1.0f);
}
