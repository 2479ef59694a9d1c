// The edge pass: outlines in r, and the scene colour in g, b, a (PostProcess.hlsli).
//
// Silhouettes come from the scene's depth (alpha). A first derivative of depth would outline
// every surface seen at a glancing angle (the flat rim of an island at eye level became a thick
// band), so the filter takes the change of slope instead: the second difference along the row
// and along the column, over inverse depth, which runs linearly across any plane on screen.
// Planes at any angle give zero; a jump from an island to what lies behind it gives about the
// relative size of the jump.
//
// Creases come from the gradient of brightness (central differences), where the lighting turns
// sharply; its threshold is high so that texture detail does not outline itself. The edge
// strength runs from 0 to 1.
//
// Five texels (the pixel and its four neighbours) serve both filters. The neighbours that share
// the pixel's 2x2 quad come from fine derivatives, so each pixel reads three texels.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

static const float kSilhouetteLow = 0.08;
static const float kSilhouetteHigh = 0.25;
static const float kCreaseLow = 0.6;
static const float kCreaseHigh = 1.2;
static const float kCreaseWeight = 0.6;
// The filters were tuned on 3-row Sobel sums (weights 1, 2, 1): one row counts 4 times less.
static const float kSobelScale = 4.0;

float edgeAt(Texture2D image, float4 centre, int2 pixel)
{
    int2 size = int2(screen.screenWidth, screen.screenHeight);
    // The pixel's quad partner along each axis, and the neighbour on its other side.
    bool evenColumn = (pixel.x & 1) == 0;
    bool evenRow = (pixel.y & 1) == 0;
    float4 inRow = rowPartner(centre, pixel);
    float4 beyondRow = loadClamped(image, pixel + int2(evenColumn ? -1 : 1, 0), size);
    float4 inColumn = columnPartner(centre, pixel);
    float4 beyondColumn = loadClamped(image, pixel + int2(0, evenRow ? -1 : 1), size);
    float4 left = evenColumn ? beyondRow : inRow;
    float4 right = evenColumn ? inRow : beyondRow;
    float4 up = evenRow ? beyondColumn : inColumn;
    float4 down = evenRow ? inColumn : beyondColumn;

    float4 nearness = 1.0 / max(float4(left.a, right.a, up.a, down.a), 1e-4);
    float nearHere = 1.0 / max(centre.a, 1e-4);
    float slopeChange = abs(nearness.x - 2.0 * nearHere + nearness.y) +
                        abs(nearness.z - 2.0 * nearHere + nearness.w);
    float largest = max(max(max(nearness.x, nearness.y), max(nearness.z, nearness.w)), nearHere);
    float silhouette = smoothstep(kSilhouetteLow, kSilhouetteHigh, slopeChange / largest);

    float2 brightnessGradient = kSobelScale * float2(dot(right.rgb - left.rgb, kLuma),
                                                     dot(down.rgb - up.rgb, kLuma));
    float crease = kCreaseWeight * smoothstep(kCreaseLow, kCreaseHigh, length(brightnessGradient));
    return max(silhouette, crease);
}

float4 main(TexturedFragment input) : SV_TARGET
{
    float4 centre = sceneTexture.SampleLevel(sceneSampler, input.uv, 0);
    return float4(edgeAt(sceneTexture, centre, int2(input.position.xy)), centre.rgb);
}
