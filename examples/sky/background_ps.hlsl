// The sky behind everything: the cube looked up along the camera's ray through this pixel.

cbuffer Basis : register(b0)
{
    float4 forward;
    float4 right; // scaled by the half-width of the view at distance 1
    float4 up;    // scaled by the half-height
    float4 unused;
};

TextureCube sky : register(t0);
SamplerState skySampler : register(s0);

struct Fragment
{
    float4 position : SV_POSITION;
    float2 ndc : TEXCOORD0;
};

float4 main(Fragment input) : SV_TARGET
{
    float3 d = forward.xyz + input.ndc.x * right.xyz + input.ndc.y * up.xyz;
    return sky.SampleLevel(skySampler, d, 0.0);
}
