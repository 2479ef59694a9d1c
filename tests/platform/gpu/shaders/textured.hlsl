// A textured quad: samples t0 with s0.
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);

// The position is read as float4 from three floats: w arrives as 1, as in Direct3D.
struct VIn {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
struct VOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

VOut vsMain(VIn i) {
    VOut o;
    o.position = i.position;
    o.uv = i.uv;
    return o;
}

float4 psMain(VOut i) : SV_TARGET {
    return image.Sample(imageSampler, i.uv);
}

// Two textures summed: the second slot stays unbound in the tests and must read zeros.
Texture2D second : register(t1);
SamplerState secondSampler : register(s1);
float4 psTwo(VOut i) : SV_TARGET {
    return image.Sample(imageSampler, i.uv) + second.Sample(secondSampler, i.uv);
}
