// A surface colour under an ambient light and a directional light, the directional part
// dimmed where the shadow map says something nearer the light covers the point. Edit and save
// this file while isles-shadows runs: the change shows in the next frames.

cbuffer LightBuffer : register(b0)
{
    float4 ambient;
    float4 diffuse;
    float4 surfaceColour;
    float3 lightDirection; // the way the light shines
    float texelSize;       // of the shadow map, in texture coordinates
};

Texture2D<float> shadowMap : register(t0);
SamplerComparisonState shadowSampler : register(s0);

struct Fragment
{
    float4 position : SV_POSITION;
    float3 normal : NORMAL;
    float4 lightPosition : TEXCOORD1;
};

// Kept off the surface the map was drawn from, so a lit surface does not shadow itself.
static const float kDepthBias = 0.002;

// The share of the light that reaches the point: nine comparisons around it (each already a
// bilinear blend of four texels), so shadow edges fade over a few texels.
float lightReaching(float4 lightPosition)
{
    const float3 p = lightPosition.xyz / lightPosition.w;
    const float2 uv = float2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    const float depth = p.z - kDepthBias;
    float sum = 0.0;
    [unroll] for (int y = -1; y <= 1; ++y)
    {
        [unroll] for (int x = -1; x <= 1; ++x)
        {
            sum += shadowMap.SampleCmpLevelZero(shadowSampler, uv + float2(x, y) * texelSize,
                                                depth);
        }
    }
    return sum / 9.0;
}

float4 main(Fragment input) : SV_TARGET
{
    const float facing = saturate(dot(normalize(input.normal), -normalize(lightDirection)));
    const float4 light = saturate(ambient + diffuse * facing * lightReaching(input.lightPosition));
    return surfaceColour * light;
}
