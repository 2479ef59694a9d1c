// Test program: the mesh's texture coordinates placed on the target, (0, 0) at its top left
// and (1, 1) at its bottom right; binds nothing.

float4 main(float3 position : POSITION, float2 uv : TEXCOORD0) : SV_POSITION
{
    return float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
}
