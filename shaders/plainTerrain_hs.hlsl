// Plain terrain hull program: every patch drawn once, untessellated (factor 1), none culled.

#include "PlainTerrain.hlsli"

PlainPatchFactors patchFactors(InputPatch<PlainControlPoint, 3> patch)
{
    PlainPatchFactors factors;
    factors.edges[0] = 1.0;
    factors.edges[1] = 1.0;
    factors.edges[2] = 1.0;
    factors.inside = 1.0;
    return factors;
}

// triangle_cw keeps the patches' own winding, as in the demo's hull program.
[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("patchFactors")]
PlainControlPoint main(InputPatch<PlainControlPoint, 3> patch, uint id : SV_OutputControlPointID)
{
    return patch[id];
}
