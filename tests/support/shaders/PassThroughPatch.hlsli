// The tessellation the tests' stage programs share: patches of three `PATCH_POINT` control
// points, which the hull program passes on unchanged, every edge and the inside split
// `PATCH_SPLIT` times. The includer defines both first and writes its own domain program.
#ifndef ISLES_TEST_PASS_THROUGH_PATCH_HLSLI
#define ISLES_TEST_PASS_THROUGH_PATCH_HLSLI

struct PatchConstants {
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
};

PatchConstants patchConstants(InputPatch<PATCH_POINT, 3> patch) {
    PatchConstants c;
    c.edges[0] = PATCH_SPLIT;
    c.edges[1] = PATCH_SPLIT;
    c.edges[2] = PATCH_SPLIT;
    c.inside = PATCH_SPLIT;
    return c;
}

[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("patchConstants")]
PATCH_POINT hsMain(InputPatch<PATCH_POINT, 3> patch, uint id : SV_OutputControlPointID) {
    return patch[id];
}

#endif
