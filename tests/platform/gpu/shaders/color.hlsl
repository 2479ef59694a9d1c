// Position and colour straight through: positions are already in clip space.
struct VIn {
    float3 position : POSITION;
    float4 color : COLOR;
};
struct VOut {
    float4 position : SV_POSITION;
    float4 color : COLOR;
};

VOut vsMain(VIn i) {
    VOut o;
    o.position = float4(i.position, 1.0);
    o.color = i.color;
    return o;
}

float4 psMain(VOut i) : SV_TARGET {
    return i.color;
}
