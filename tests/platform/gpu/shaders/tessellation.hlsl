// One triangle patch, tessellated and displaced by the domain program: every vertex moves
// by `shift` from the domain's constant buffer.
cbuffer Displace : register(b0) {
    float4 shift;
};

struct ControlPoint {
    float3 position : POSITION;
};
#define PATCH_POINT ControlPoint
#define PATCH_SPLIT 4.0
#include "PassThroughPatch.hlsli"

struct DOut {
    float4 position : SV_POSITION;
};

// The vertices are the patches' control points as they are.
ControlPoint vsMain(ControlPoint i) {
    return i;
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
