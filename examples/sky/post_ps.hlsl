// The post pass over the resolved scene: a slight contrast curve and a vignette.

cbuffer Basis : register(b0)
{
    float4 unused[4];
};

Texture2D scene : register(t0);
SamplerState sceneSampler : register(s0);

struct Fragment
{
    float4 position : SV_POSITION;
    float2 ndc : TEXCOORD0;
};

float4 main(Fragment input) : SV_TARGET
{
    float2 uv = float2(input.ndc.x, -input.ndc.y) * 0.5 + 0.5;
    float3 c = scene.Sample(sceneSampler, uv).rgb;
    c = c * c * (3.0 - 2.0 * c) * 0.3 + c * 0.7;
    float vignette = 1.0 - 0.35 * dot(input.ndc * 0.7, input.ndc * 0.7);
    return float4(c * vignette, 1.0);
}
