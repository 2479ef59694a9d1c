// The edge pass: Sobel-weighted filters over a 3 by 3 neighbourhood, one texel apart.
//
// Silhouettes come from the scene's depth (alpha). A first derivative of depth would outline
// every surface seen at a glancing angle (the flat rim of an island at eye level became a thick
// band), so the filter takes the Sobel-weighted change of slope instead: the right column's
// step minus the left column's, and likewise for rows, over inverse depth, which runs linearly
// across any plane on screen. Planes at any angle give zero; a jump from an island to what lies
// behind it gives about the relative size of the jump.
//
// Creases come from the Sobel gradient of brightness, where the lighting turns sharply; its
// threshold is high so that texture detail does not outline itself. The result is an edge
// strength from 0 to 1 in every channel.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

static const float kSilhouetteLow = 0.08;
static const float kSilhouetteHigh = 0.25;
static const float kCreaseLow = 0.6;
static const float kCreaseHigh = 1.2;
static const float kCreaseWeight = 0.6;

float4 main(TexturedFragment input) : SV_TARGET
{
    float2 texel = 1.0 / max(float2(screen.screenWidth, screen.screenHeight), 1.0);

    // Inverse depth and brightness of the 3 by 3 neighbourhood, row by row from the top.
    float nearness[9];
    float brightness[9];
    [unroll] for (int row = 0; row < 3; ++row)
    {
        [unroll] for (int column = 0; column < 3; ++column)
        {
            float2 offset = float2(column - 1, row - 1) * texel;
            float4 texelValue = sceneTexture.SampleLevel(sceneSampler, input.uv + offset, 0);
            nearness[row * 3 + column] = 1.0 / max(texelValue.a, 1e-4);
            brightness[row * 3 + column] = dot(texelValue.rgb, kLuma);
        }
    }

    // Sobel-weighted columns and rows (1, 2, 1).
    float left = nearness[0] + 2.0 * nearness[3] + nearness[6];
    float middleColumn = nearness[1] + 2.0 * nearness[4] + nearness[7];
    float right = nearness[2] + 2.0 * nearness[5] + nearness[8];
    float top = nearness[0] + 2.0 * nearness[1] + nearness[2];
    float middleRow = nearness[3] + 2.0 * nearness[4] + nearness[5];
    float bottom = nearness[6] + 2.0 * nearness[7] + nearness[8];
    float slopeChange =
        abs(right - 2.0 * middleColumn + left) + abs(bottom - 2.0 * middleRow + top);
    float largest = max(max(max(left, right), max(top, bottom)), middleColumn);
    float silhouette = smoothstep(kSilhouetteLow, kSilhouetteHigh, slopeChange / largest);

    float2 brightnessGradient = float2(
        (brightness[2] + 2.0 * brightness[5] + brightness[8]) -
            (brightness[0] + 2.0 * brightness[3] + brightness[6]),
        (brightness[6] + 2.0 * brightness[7] + brightness[8]) -
            (brightness[0] + 2.0 * brightness[1] + brightness[2]));
    float crease = kCreaseWeight * smoothstep(kCreaseLow, kCreaseHigh, length(brightnessGradient));

    float edge = max(silhouette, crease);
    return float4(edge, edge, edge, 1.0);
}
