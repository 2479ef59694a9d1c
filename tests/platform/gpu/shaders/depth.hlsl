// Depth drawn in one pass and read in the next: t0 as a value through s0, t1 compared with 0.5
// through the comparison sampler s1. Both slots hold the same view.
Texture2D<float> depthValue : register(t0);
Texture2D<float> depthCompared : register(t1);
SamplerState pointSampler : register(s0);
SamplerComparisonState compareSampler : register(s1);

struct VOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

// Red: the depth; green: 1 where 0.5 passes the sampler's comparison with it, else 0; blue:
// the same comparison at the level of detail the pixel's footprint picks.
float4 psMain(VOut i) : SV_TARGET {
    const float depth = depthValue.SampleLevel(pointSampler, i.uv, 0);
    const float passed = depthCompared.SampleCmpLevelZero(compareSampler, i.uv, 0.5);
    const float passedAtLod = depthCompared.SampleCmp(compareSampler, i.uv, 0.5);
    return float4(depth, passed, passedAtLod, 1);
}
