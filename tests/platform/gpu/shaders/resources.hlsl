// Pixel programs over the textured quad's uv (textured.hlsl's vertex program) that read
// arrays, cubes and multisampled textures.
struct VOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
SamplerState pointSampler : register(s0);

// Three columns, one array slice each.
Texture2DArray layers : register(t0);
float4 psArray(VOut i) : SV_TARGET {
    return layers.Sample(pointSampler, float3(i.uv, floor(i.uv.x * 3.0)));
}

// Six columns, one cube face each, looked up along the face's axis: +X -X +Y -Y +Z -Z.
TextureCube cube : register(t0);
float4 psCube(VOut i) : SV_TARGET {
    const float3 axes[6] = {float3(1, 0, 0), float3(-1, 0, 0), float3(0, 1, 0),
                            float3(0, -1, 0), float3(0, 0, 1), float3(0, 0, -1)};
    return cube.Sample(pointSampler, axes[min(5, int(i.uv.x * 6.0))]);
}

// The first sample of a multisampled texture, texel by texel.
Texture2DMS<float4> samples : register(t0);
float4 psFirstSample(VOut i) : SV_TARGET {
    return samples.Load(int2(i.position.xy), 0);
}
