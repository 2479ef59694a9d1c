// Terrain pixel program: the surface texture lit by the ambient colour, the three directional
// lights and the point lights (diffuse with distance attenuation, plus a specular highlight).
//
// The texture is projected along the world axes and blended by the normal, so the steep flanks
// of the underside show undistorted rock instead of the plane's stretched coordinates. Only the
// two projections the normal faces most are read (the third has the least weight, and its
// weight is taken from the other two so the blend stays continuous where the order of the axes
// changes): a third fewer texture reads than blending all three. Their mip levels come from the
// world position's own screen gradients, since the projection chosen may change between
// neighbouring pixels.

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

// The texture projected along one axis: along x it is (z, -y), along y (x, z), along z (x, -y).
// Texture v grows downwards, so world up maps to decreasing v on the side projections.
float2 projected(float3 p, int axis)
{
    return axis == 0 ? float2(p.z, -p.y) : axis == 1 ? p.xz : float2(p.x, -p.y);
}

float3 surfaceColour(float3 position, float3 normal)
{
    float3 weights = pow(abs(normal), kProjectionSharpness);
    // The axes by weight: most, middle, least (ties broken so that the three differ).
    int most = weights.x > weights.y ? (weights.x > weights.z ? 0 : 2)
                                     : (weights.y > weights.z ? 1 : 2);
    int least = weights.x <= weights.y ? (weights.x <= weights.z ? 0 : 2)
                                       : (weights.y <= weights.z ? 1 : 2);
    int middle = 3 - most - least;
    float2 shares = float2(weights[most], weights[middle]) - weights[least] + 1e-6;
    shares /= shares.x + shares.y;

    float3 coords = position / kTextureWorldSize;
    float3 dx = ddx(coords);
    float3 dy = ddy(coords);
    float3 first = surfaceTexture.SampleGrad(surfaceSampler, projected(coords, most),
                                             projected(dx, most), projected(dy, most)).rgb;
    float3 second = surfaceTexture.SampleGrad(surfaceSampler, projected(coords, middle),
                                              projected(dx, middle), projected(dy, middle)).rgb;
    return first * shares.x + second * shares.y;
}

float3 directionalLight(DirectionalLightData light, float3 normal)
{
    // A zero direction gives a zero vector here, so such a light adds nothing.
    float3 toLight = -light.direction / max(length(light.direction), 1e-20);
    return light.diffuse.rgb * saturate(dot(normal, toLight));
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
    // Off the island: the plane around the coastline is not drawn (nor the border, at zero).
    clip(input.coast - 1e-6);
    float3 normal = normalize(input.normal);
    float3 toEye = normalize(input.toEye);

    float3 diffuse = lights.ambient;
    [unroll] for (int i = 0; i < 3; ++i)
    {
        diffuse += directionalLight(lights.directionalLights[i], normal);
    }
    float3 specular = 0.0;
    // lavapipe (Mesa 22) rebuilds a program at every draw whose branches depend on constant-buffer
    // values alone when folding those values in would shrink it a lot, as it would here; the
    // light buffer changes with every draw. A term from an input, always zero, keeps the loop's
    // bound out of reach of that.
    int alwaysZero = input.viewDepth > 1e30 ? 1 : 0;
    int pointLightCount = clamp((int)lights.pointLightCount + alwaysZero, 0, kMaxPointLights);
    [loop] for (int j = 0; j < pointLightCount; ++j)
    {
        addPointLight(lights.pointLights[j], input.worldPosition, normal, toEye, diffuse,
                      specular);
    }

    float3 albedo = surfaceColour(input.worldPosition, normal);
    return float4(albedo * diffuse + specular, encodeDepth(input.viewDepth));
}
