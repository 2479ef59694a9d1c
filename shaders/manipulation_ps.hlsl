// Terrain pixel program: the surface texture lit by the ambient colour, the three directional
// lights and the point lights (diffuse with distance attenuation, plus a specular highlight).
//
// The texture is projected along the world axes and blended by the normal, so the steep flanks
// of the underside show undistorted rock instead of the plane's stretched coordinates. Only the
// two projections the normal faces most are read (the third has the least weight, and its
// weight is taken from the other two so the blend stays continuous where the order of the axes
// changes): a third fewer texture reads than blending all three. Their mip levels come from the
// world position's own screen gradients, since the projection chosen may change between
// neighbouring pixels, and are drawn towards whole levels except near the middle between two:
// the software rasterizer skips the second level's read for pixels that need only one.
//
// No branch or loop here depends on a constant-buffer value: every point-light slot is
// evaluated and the unused ones are weighted out. Mesa 22.3's lavapipe folds such values into a
// fresh copy of the program at every draw that changes the buffer, and never frees the copies
// (about 1 MB per draw: the demo grew by 6.6 MB a frame).
//
// ISLES_TESS_HEATMAP, when defined, colours the surface by the tessellation factor around it
// instead of the texture's colour, keeping the texture's brightness and the lighting (the
// inspector's heat map): blue at factor 1, then cyan, green, yellow, red at 64, evenly over the
// factor's logarithm.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"
#include "Terrain.hlsli"

Texture2D surfaceTexture : register(t0);
SamplerState surfaceSampler : register(s0);

static const float kTextureWorldSize = 16.0; // world units covered by one repeat of the texture
static const float kProjectionSharpness = 4.0;
// Mip levels between this far from the middle of two whole levels blend; the rest read one.
static const float kMipBlendHalfWidth = 0.15;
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

// The mip level for a projection whose texture coordinates change by dx and dy from pixel to
// pixel, drawn towards whole levels.
float mipLevel(float2 dx, float2 dy, float textureSize)
{
    float level = 0.5 * log2(max(max(dot(dx, dx), dot(dy, dy)), 1e-20)) + log2(textureSize);
    float whole = floor(level);
    return whole + saturate((level - whole - 0.5 + kMipBlendHalfWidth) /
                            (2.0 * kMipBlendHalfWidth));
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
    uint width, height;
    surfaceTexture.GetDimensions(width, height);
    float size = max(width, height);
    float3 first = surfaceTexture.SampleLevel(surfaceSampler, projected(coords, most),
                                              mipLevel(projected(dx, most), projected(dy, most),
                                                       size)).rgb;
    float3 second = surfaceTexture.SampleLevel(surfaceSampler, projected(coords, middle),
                                               mipLevel(projected(dx, middle),
                                                        projected(dy, middle), size)).rgb;
    return first * shares.x + second * shares.y;
}

float3 directionalLight(DirectionalLightData light, float3 normal)
{
    float len = length(light.direction);
    float3 toLight = -light.direction / max(len, 1e-30);
    // A light without a direction gives nothing.
    return light.diffuse.rgb * (len > 0.0 ? saturate(dot(normal, toLight)) : 0.0);
}

// Adds one point light's diffuse share and highlight (world space; normal and toEye of unit
// length). Ten of these run for every pixel, so lengths come from one reciprocal square root.
void addPointLight(PointLightData light, float3 position, float3 normal, float3 toEye,
                   inout float3 diffuse, inout float3 specular)
{
    float3 offset = light.position - position;
    float squared = max(dot(offset, offset), 1e-8);
    float inverseDistance = rsqrt(squared);
    float distanceToLight = squared * inverseDistance;
    float3 toLight = offset * inverseDistance;
    float attenuation = 1.0 / (1.0 + distanceToLight * (kLinearAttenuation +
                                                        kQuadraticAttenuation * distanceToLight));
    float facing = saturate(dot(normal, toLight));
    diffuse += light.diffuse.rgb * (facing * attenuation);

    float3 halfway = toLight + toEye;
    float alignment = saturate(dot(normal, halfway) * rsqrt(max(dot(halfway, halfway), 1e-8)));
    // Schlick's stand-in for pow(alignment, exponent): a division instead of a logarithm and an
    // exponential per light, exact for the demo's exponent of 1 and close above it.
    float exponent = max(light.specularExponent, 1.0);
    float highlight = alignment / (exponent - exponent * alignment + alignment);
    specular += light.diffuse.rgb *
                (highlight * attenuation * (facing > 0.0 ? kSpecularStrength : 0.0));
}

#if defined(ISLES_TESS_HEATMAP)
float3 heatColour(float factor)
{
    float t = saturate(log2(max(factor, 1.0)) / 6.0);
    return saturate(float3(4.0 * t - 2.0, min(4.0 * t, 4.0 - 4.0 * t), 2.0 - 4.0 * t));
}
#endif

float4 main(TerrainFragment input) : SV_TARGET
{
    // Off the island: the plane around the coastline is not drawn (nor the border, at zero).
    clip(input.normalCoast.w - 1e-6);
    float3 normal = normalize(input.normalCoast.xyz);
    float3 position = input.worldPositionDepth.xyz;
    float3 toEye = normalize(input.eye.xyz - position);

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
        addPointLight(lights.pointLights[j], position, normal, toEye, lightDiffuse,
                      lightSpecular);
        // A select, not a multiply: an unused slot's terms may not be finite.
        bool used = j < pointLightCount;
        diffuse += used ? lightDiffuse : 0.0;
        specular += used ? lightSpecular : 0.0;
    }

#if defined(ISLES_TESS_HEATMAP)
    // The texture's brightness stays, so the relief still reads under the colours.
    float shade = dot(surfaceColour(position, normal), float3(0.3, 0.59, 0.11));
    float3 albedo = heatColour(input.tessFactor.x) * (0.4 + 0.6 * shade);
#else
    float3 albedo = surfaceColour(position, normal);
#endif
    return float4(albedo * diffuse + specular, encodeDepth(input.worldPositionDepth.w));
}
