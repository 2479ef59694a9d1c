// A scene for the GUI renderer's tests to draw around: every stage the renderer unbinds is in
// use. A quad's triangle patches pass through tessellation and a geometry program unchanged,
// moved by `offset` from the vertex program's constant buffer, and are coloured by t0.
cbuffer Placement : register(b0) {
    float4 offset;
};
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);

struct VIn {
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};
struct Point {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
#define PATCH_POINT Point
#define PATCH_SPLIT 1.0
#include "PassThroughPatch.hlsli"

Point vsMain(VIn i) {
    Point o;
    o.position = float4(i.position + offset.xyz, 1.0);
    o.uv = i.uv;
    return o;
}

[domain("tri")]
Point dsMain(PatchConstants c, float3 uvw : SV_DomainLocation,
             const OutputPatch<Point, 3> patch) {
    Point o;
    o.position = uvw.x * patch[0].position + uvw.y * patch[1].position +
                 uvw.z * patch[2].position;
    o.uv = uvw.x * patch[0].uv + uvw.y * patch[1].uv + uvw.z * patch[2].uv;
    return o;
}

[maxvertexcount(3)]
void gsMain(triangle Point input[3], inout TriangleStream<Point> output) {
    for (int i = 0; i < 3; ++i) {
        output.Append(input[i]);
    }
}

float4 psMain(Point i) : SV_TARGET {
    return image.Sample(imageSampler, i.uv);
}
