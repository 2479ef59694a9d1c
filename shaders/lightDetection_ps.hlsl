// The bright pass: the bright parts of the scene (colour times bloomWeight) blurred along the
// row, the first half of the bloom (PostProcess.hlsli); each pixel reads its share of the taps
// and its quad adds them up.

#include "Buffers.hlsli"
#include "PostProcess.hlsli"

Texture2D sceneTexture : register(t0);
SamplerState sceneSampler : register(s0);

float3 brightPart(float3 colour)
{
    return colour * bloomWeight(colour);
}

float4 main(TexturedFragment input) : SV_TARGET
{
    int2 pixel = int2(input.position.xy);
    int2 size = imageSize(sceneTexture);
    float2 texel = 1.0 / float2(size);
    float radius = kBloomRadius * float(size.y);
    float jitter = screenNoise(pixel);
    float4 sum = 0.0; // weighted colour, weight
    [unroll] for (int i = 0; i < kBloomTapsPerPixel; ++i)
    {
        float t = bloomTap(i, pixel, jitter);
        int2 offset = int2(round(t * radius), 0);
        // The first tap through the pass's sampler, at a texel's centre (its clamping matches
        // loadClamped's).
        float3 colour = i == 0 ? sceneTexture.SampleLevel(sceneSampler, input.uv + offset * texel,
                                                          0).rgb
                               : loadClamped(sceneTexture, pixel + offset, size).rgb;
        sum += bloomTapWeight(t) * float4(brightPart(colour), 1.0);
    }
    sum = quadSum(sum, pixel);
    return float4(sum.rgb / sum.a, 1.0);
}
