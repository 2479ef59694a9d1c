// The edge pass: Sobel filters over the scene's depth (alpha) and brightness, one texel apart.
//
// Depth finds silhouettes: its gradient is divided by the depth itself, so a jump between an
// island and what lies behind it counts the same near and far, while a slope seen at an angle
// stays below the threshold. Brightness finds creases, where the lighting turns sharply; its
// threshold is high so that texture detail does not outline itself. The result is an edge
// strength from 0 to 1 in every channel.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

static const float kDepthEdgeLow = 0.12;
static const float kDepthEdgeHigh = 0.35;
static const float kCreaseLow = 0.6;
static const float kCreaseHigh = 1.2;
static const float kCreaseWeight = 0.6;

float4 main(TexturedFragment input) : SV_TARGET
{
    float2 texel = 1.0 / max(float2(screen.screenWidth, screen.screenHeight), 1.0);

    // Depth and brightness of the 3 by 3 neighbourhood, row by row from the top.
    float depth[9];
    float brightness[9];
    [unroll] for (int row = 0; row < 3; ++row)
    {
        [unroll] for (int column = 0; column < 3; ++column)
        {
            float2 offset = float2(column - 1, row - 1) * texel;
            float4 texelValue = sceneTexture.SampleLevel(sceneSampler, input.uv + offset, 0);
            depth[row * 3 + column] = texelValue.a;
            brightness[row * 3 + column] = dot(texelValue.rgb, kLuma);
        }
    }

    float2 depthGradient = float2(
        (depth[2] + 2.0 * depth[5] + depth[8]) - (depth[0] + 2.0 * depth[3] + depth[6]),
        (depth[6] + 2.0 * depth[7] + depth[8]) - (depth[0] + 2.0 * depth[1] + depth[2]));
    float2 brightnessGradient = float2(
        (brightness[2] + 2.0 * brightness[5] + brightness[8]) -
            (brightness[0] + 2.0 * brightness[3] + brightness[6]),
        (brightness[6] + 2.0 * brightness[7] + brightness[8]) -
            (brightness[0] + 2.0 * brightness[1] + brightness[2]));

    float relativeDepthStep = length(depthGradient) / max(depth[4], 1e-4);
    float silhouette = smoothstep(kDepthEdgeLow, kDepthEdgeHigh, relativeDepthStep);
    float crease = kCreaseWeight * smoothstep(kCreaseLow, kCreaseHigh, length(brightnessGradient));

    float edge = max(silhouette, crease);
    return float4(edge, edge, edge, 1.0);
}
