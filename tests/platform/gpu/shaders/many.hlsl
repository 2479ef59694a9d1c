// One small object among many: a 64-byte world matrix per draw, one texture.
cbuffer Object : register(b0) {
    float4x4 world;
};
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);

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
    o.position = mul(i.position, world);
    o.uv = i.uv;
    return o;
}

float4 psMain(VOut i) : SV_TARGET {
    return image.Sample(imageSampler, i.uv);
}
