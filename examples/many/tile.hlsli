// What both tile vertex programs share: the camera record, the fragment they hand on, and a
// tile's colour, made from where the tile stands so that both ways of drawing agree.

cbuffer CameraBuffer : register(b0)
{
    matrix viewProjection;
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
    float3 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

Fragment placeTile(MeshVertex input, float4x4 world)
{
    Fragment output;
    float4 position = mul(float4(input.position, 1.0), world);
    output.position = mul(position, viewProjection);
    // A hue from the tile's place: neighbours differ, and it never depends on the draw order.
    float3 centre = float3(world._41, world._42, world._43);
    float hue = frac(sin(dot(centre.xz, float2(12.9898, 78.233))) * 43758.5453);
    output.colour = saturate(abs(frac(hue + float3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0)
                    * 0.7 + 0.3;
    output.uv = input.position.xz; // the plane mesh spans 0..1 in x and z
    return output;
}
