// A model part's base colour (its texture times its colour factor) under an ambient light and
// one directional light.

cbuffer SurfaceBuffer : register(b0)
{
    float4 ambient;
    float4 diffuse;
    float4 baseColour;
    float3 lightDirection; // the way the light shines
    float padding;
};

Texture2D baseColourTexture : register(t0);
SamplerState surfaceSampler : register(s0);

struct Fragment
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

float4 main(Fragment input) : SV_TARGET
{
    float lit = saturate(dot(normalize(input.normal), -normalize(lightDirection)));
    float4 colour = baseColourTexture.Sample(surfaceSampler, input.uv) * baseColour;
    return float4(colour.rgb * saturate(ambient.rgb + diffuse.rgb * lit), colour.a);
}
