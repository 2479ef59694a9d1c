// A vertex constant buffer at b0 moves and scales the geometry through a row-vector matrix;
// a different pixel constant buffer at b0 gives the colour.
cbuffer Transform : register(b0) {
    matrix world;
};
cbuffer Paint : register(b0) {
    float4 paint;
};

struct VIn {
    float3 position : POSITION;
};
struct VOut {
    float4 position : SV_POSITION;
};

VOut vsMain(VIn i) {
    VOut o;
    o.position = mul(float4(i.position, 1.0), world);
    return o;
}

float4 psMain(VOut i) : SV_TARGET {
    return paint;
}
