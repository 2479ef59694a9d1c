// One triangle patch, tessellated and displaced by the domain program: every vertex moves
// by `shift` from the domain's constant buffer.
cbuffer Displace : register(b0) {
    float4 shift;
};

struct VIn {
    float3 position : POSITION;
};
struct ControlPoint {
    float3 position : POSITION;
};
struct PatchConstants {
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
};
struct DOut {
    float4 position : SV_POSITION;
};

ControlPoint vsMain(VIn i) {
    ControlPoint o;
    o.position = i.position;
    return o;
}

PatchConstants patchConstants(InputPatch<ControlPoint, 3> patch) {
    PatchConstants c;
    c.edges[0] = 4.0;
    c.edges[1] = 4.0;
    c.edges[2] = 4.0;
    c.inside = 4.0;
    return c;
}

[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("patchConstants")]
ControlPoint hsMain(InputPatch<ControlPoint, 3> patch, uint id : SV_OutputControlPointID) {
    return patch[id];
}

[domain("tri")]
DOut dsMain(PatchConstants c, float3 uvw : SV_DomainLocation,
            const OutputPatch<ControlPoint, 3> patch) {
    DOut o;
    float3 p = uvw.x * patch[0].position + uvw.y * patch[1].position + uvw.z * patch[2].position;
    o.position = float4(p + shift.xyz, 1.0);
    return o;
}

float4 psMain(DOut i) : SV_TARGET {
    return float4(1.0, 1.0, 0.0, 1.0);
}
