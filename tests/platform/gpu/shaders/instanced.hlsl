// Instancing: a per-vertex position, a per-instance offset (slot 1) and a per-instance colour
// (slot 2) whose step rate the test sets.
struct VIn {
    float3 position : POSITION;
    float2 offset : OFFSET;
    float4 color : COLOR;
};
struct VOut {
    float4 position : SV_POSITION;
    float4 color : COLOR;
};

VOut vsMain(VIn i) {
    VOut o;
    o.position = float4(i.position.xy + i.offset, i.position.z, 1.0);
    o.color = i.color;
    return o;
}
