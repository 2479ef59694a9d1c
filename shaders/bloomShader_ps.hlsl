// The final composite: the scene (carried in the bright image's rgb), plus the bloom, with the
// edge image's outlines (r) drawn over it as dark lines.
//
// The bloom's column half: the edge pass left each row's blur of the bright parts in the edge
// image's g, b, a; blurring those along the column completes the Gaussian (PostProcess.hlsli).

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D brightTexture : register(t0);
Texture2D edgeTexture : register(t1);
SamplerState imageSampler : register(s0);

static const float kBloomStrength = 0.9;
static const float3 kOutlineColour = float3(0.02, 0.02, 0.04);
static const float kOutlineStrength = 0.85;

float3 bloomAlongColumn(int2 pixel)
{
    int2 size = imageSize(edgeTexture);
    float radius = kBloomRadius * screen.screenHeight;
    // Another noise than the row pass used, so the two place their taps independently.
    float jitter = screenNoise(pixel.yx + 17.0);
    float3 sum = 0.0;
    float weightSum = 0.0;
    [unroll] for (int i = 0; i < kBloomTaps; ++i)
    {
        float t = bloomTap(i, jitter);
        float weight = bloomTapWeight(t);
        sum += loadClamped(edgeTexture, pixel + int2(0, round(t * radius)), size).gba * weight;
        weightSum += weight;
    }
    return sum / weightSum;
}

float4 main(TexturedFragment input) : SV_TARGET
{
    float3 scene = brightTexture.Sample(imageSampler, input.uv).rgb;
    float3 colour = scene + kBloomStrength * bloomAlongColumn(int2(input.position.xy));

    float edge = edgeTexture.Sample(imageSampler, input.uv).r;
    colour = lerp(colour, kOutlineColour, saturate(edge) * kOutlineStrength);
    return float4(colour, 1.0);
}
