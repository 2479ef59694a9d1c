// Terrain pixel program: the surface texture lit by the ambient colour, the three directional
// lights and the point lights (diffuse with distance attenuation, plus a specular highlight).
//
// The texture is projected along the three world axes and blended by the normal, so the steep
// flanks of the underside show undistorted rock instead of the plane's stretched coordinates.
//
// No branch or loop here depends on a constant-buffer value: every point-light slot is
// evaluated and the unused ones are weighted out. Mesa 22.3's lavapipe folds such values into a
// fresh copy of the program at every draw that changes the buffer, and never frees the copies
// (about 1 MB per draw: the demo grew by 6.6 MB a frame).

#include "Buffers.hlsli"
#include "PostProcess.hlsli"
#include "Terrain.hlsli"

Texture2D surfaceTexture : register(t0);
SamplerState surfaceSampler : register(s0);

static const float kTextureWorldSize = 16.0; // world units covered by one repeat of the texture
static const float kProjectionSharpness = 4.0;
// Point light attenuation 1 / (1 + a d + b d^2): about half strength at 20 units.
static const float kLinearAttenuation = 0.02;
static const float kQuadraticAttenuation = 0.0015;
static const float kSpecularStrength = 0.35;

float3 surfaceColour(float3 position, float3 normal)
{
    float3 weights = pow(abs(normal), kProjectionSharpness);
    weights /= weights.x + weights.y + weights.z;
    float3 coords = position / kTextureWorldSize;
    // Texture v grows downwards, so world up maps to decreasing v on the side projections.
    float3 alongX = surfaceTexture.Sample(surfaceSampler, float2(coords.z, -coords.y)).rgb;
    float3 alongY = surfaceTexture.Sample(surfaceSampler, coords.xz).rgb;
    float3 alongZ = surfaceTexture.Sample(surfaceSampler, float2(coords.x, -coords.y)).rgb;
    return alongX * weights.x + alongY * weights.y + alongZ * weights.z;
}

float3 directionalLight(DirectionalLightData light, float3 normal)
{
    float len = length(light.direction);
    float3 toLight = -light.direction / max(len, 1e-30);
    // A light without a direction gives nothing.
    return light.diffuse.rgb * (len > 0.0 ? saturate(dot(normal, toLight)) : 0.0);
}

void addPointLight(PointLightData light, float3 position, float3 normal, float3 toEye,
                   inout float3 diffuse, inout float3 specular)
{
    float3 offset = light.position - position;
    float distanceToLight = length(offset);
    float3 toLight = offset / max(distanceToLight, 1e-4);
    float attenuation = 1.0 / (1.0 + kLinearAttenuation * distanceToLight +
                               kQuadraticAttenuation * distanceToLight * distanceToLight);
    float facing = saturate(dot(normal, toLight));
    diffuse += light.diffuse.rgb * facing * attenuation;

    float3 halfway = normalize(toLight + toEye);
    float highlight = pow(saturate(dot(normal, halfway)), max(light.specularExponent, 1.0));
    specular += light.diffuse.rgb * highlight * attenuation * kSpecularStrength *
                (facing > 0.0 ? 1.0 : 0.0);
}

float4 main(TerrainFragment input) : SV_TARGET
{
    // Off the island: the plane around the coastline is not drawn.
    clip(input.coast);
    float3 normal = normalize(input.normal);
    float3 toEye = normalize(input.toEye);

    float3 diffuse = lights.ambient;
    [unroll] for (int i = 0; i < 3; ++i)
    {
        diffuse += directionalLight(lights.directionalLights[i], normal);
    }
    float3 specular = 0.0;
    int pointLightCount = clamp((int)lights.pointLightCount, 0, kMaxPointLights);
    [unroll] for (int j = 0; j < kMaxPointLights; ++j)
    {
        float3 lightDiffuse = 0.0;
        float3 lightSpecular = 0.0;
        addPointLight(lights.pointLights[j], input.worldPosition, normal, toEye, lightDiffuse,
                      lightSpecular);
        // A select, not a multiply: an unused slot's terms may not be finite.
        bool used = j < pointLightCount;
        diffuse += used ? lightDiffuse : 0.0;
        specular += used ? lightSpecular : 0.0;
    }

    float3 albedo = surfaceColour(input.worldPosition, normal);
    return float4(albedo * diffuse + specular, encodeDepth(input.viewDepth));
}
