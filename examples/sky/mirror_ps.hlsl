// A mirror: the sky along the reflected ray. Rough mirrors read a smaller mip of the cube
// (made by generateMips), so their reflection is blurred; a tint at head-on angles and
// Schlick's Fresnel term towards the rim.

cbuffer Mirror : register(b0)
{
    float3 eye;
    float roughness; // the mip level to read
    float4 tint;
};

TextureCube sky : register(t0);
SamplerState skySampler : register(s0);

struct Fragment
{
    float4 position : SV_POSITION;
    float3 worldPosition : TEXCOORD0;
    float3 normal : NORMAL;
};

float4 main(Fragment input) : SV_TARGET
{
    float3 n = normalize(input.normal);
    float3 v = normalize(input.worldPosition - eye);
    float3 r = reflect(v, n);
    float fresnel = 0.2 + 0.8 * pow(1.0 - saturate(dot(-v, n)), 5.0);
    float3 c = sky.SampleLevel(skySampler, r, roughness).rgb;
    return float4(lerp(c * tint.rgb, c, fresnel), 1.0);
}
