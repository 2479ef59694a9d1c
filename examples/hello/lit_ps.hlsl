// The texture's colour under an ambient light and one directional light. Edit and save this
// file while isles-hello runs: the change shows in the next frames.

cbuffer LightBuffer : register(b0)
{
    float4 ambient;
    float4 diffuse;
    float3 lightDirection; // the way the light shines
    float padding;
};

Texture2D surfaceTexture : register(t0);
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
    float4 light = saturate(ambient + diffuse * lit);
    return surfaceTexture.Sample(surfaceSampler, input.uv) * light;
}
