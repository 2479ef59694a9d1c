// Points made into squares by a geometry program: the vertex program hands on the centre, the
// geometry program writes four corners as a strip with SV_POSITION, the pixel program paints.
struct VIn {
    float3 position : POSITION;
    float4 color : COLOR;
};
struct VOut {
    float4 center : CENTER;
    float4 color : COLOR;
};
struct GOut {
    float4 position : SV_POSITION;
    float4 color : COLOR;
};

VOut vsMain(VIn i) {
    VOut o;
    o.center = float4(i.position, 1.0);
    o.color = i.color;
    return o;
}

// Squares 0.5 wide in clip space.
[maxvertexcount(4)]
void gsMain(point VOut p[1], inout TriangleStream<GOut> stream) {
    const float2 corners[4] = {float2(-1, -1), float2(-1, 1), float2(1, -1), float2(1, 1)};
    for (int k = 0; k < 4; ++k) {
        GOut o;
        o.position = p[0].center + float4(corners[k] * 0.25, 0, 0);
        o.color = p[0].color;
        stream.Append(o);
    }
}

float4 psMain(GOut i) : SV_TARGET {
    return i.color;
}
