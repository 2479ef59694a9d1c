// The screen quad (-1..1 in x and y) drawn straight in clip space; the pixel programs read
// where they are on it.

struct MeshVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

struct Fragment
{
    float4 position : SV_POSITION;
    float2 ndc : TEXCOORD0; // -1..1, y up
};

Fragment main(MeshVertex input)
{
    Fragment output;
    output.position = float4(input.position.xy, 0.5, 1.0);
    output.ndc = input.position.xy;
    return output;
}
