// Test program: reads only POSITION and TEXCOORD, as the position/texture-coordinate layout
// feeds them.

float4 main(float3 position : POSITION, float2 uv : TEXCOORD0) : SV_POSITION
{
    return float4(position + float3(uv, 0.0), 1.0);
}
