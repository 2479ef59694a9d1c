// Terrain hull program: passes the control points on and chooses the tessellation.
//
// Each edge's factor depends on that edge alone: its world length times the average on-screen
// size of a world unit at its two ends, per kPixelsPerSegment. Both patches that share an edge
// compute the same value from the same two points (the terms are symmetric), so shared edges
// split identically and the surface has no cracks. A patch whose whole displacement range lies
// outside one clip plane gets all factors 0 and is dropped.
//
// ISLES_TESS_FACTOR, when defined, replaces the adaptive factor by that constant (benchmark
// variants); ISLES_TESS_CULL=0 turns the culling off.

#include "Terrain.hlsli"

#ifndef ISLES_TESS_CULL
#define ISLES_TESS_CULL 1
#endif

static const float kPixelsPerSegment = 14.0;
static const float kMaxTessFactor = 8.0;

float edgeFactor(TerrainControlPoint a, TerrainControlPoint b)
{
#ifdef ISLES_TESS_FACTOR
    return ISLES_TESS_FACTOR;
#else
    float projectedLength = distance(a.worldPosition, b.worldPosition) * 0.5 *
                            (a.pixelsPerUnit + b.pixelsPerUnit);
    return clamp(projectedLength / kPixelsPerSegment, 1.0, kMaxTessFactor);
#endif
}

// True when every point the patch can be displaced to lies beyond one and the same clip plane
// (-w < x < w, -w < y < w, 0 < z < w). Each point moves along a segment between its lowest and
// highest clip position, so testing both ends of the three segments is exact.
bool outsideView(InputPatch<TerrainControlPoint, 3> patch)
{
    bool3 allBelow = true; // x < -w, y < -w, z < 0
    bool3 allAbove = true; // x > w, y > w, z > w
    [unroll] for (int i = 0; i < 3; ++i)
    {
        float4 ends[2] = {patch[i].clipLowest, patch[i].clipHighest};
        [unroll] for (int j = 0; j < 2; ++j)
        {
            float4 c = ends[j];
            allBelow = allBelow && (c.xyz < float3(-c.w, -c.w, 0.0));
            allAbove = allAbove && (c.xyz > c.www);
        }
    }
    return any(allBelow) || any(allAbove);
}

TerrainPatchFactors patchFactors(InputPatch<TerrainControlPoint, 3> patch)
{
    TerrainPatchFactors factors;
#if ISLES_TESS_CULL
    if (outsideView(patch))
    {
        factors.edges[0] = 0.0;
        factors.edges[1] = 0.0;
        factors.edges[2] = 0.0;
        factors.inside = 0.0;
        return factors;
    }
#endif
    factors.edges[0] = edgeFactor(patch[1], patch[2]);
    factors.edges[1] = edgeFactor(patch[2], patch[0]);
    factors.edges[2] = edgeFactor(patch[0], patch[1]);
    factors.inside = (factors.edges[0] + factors.edges[1] + factors.edges[2]) / 3.0;
    return factors;
}

// triangle_cw keeps the patches' own winding (counter-clockwise seen from above).
[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("patchFactors")]
TerrainPatchPoint main(InputPatch<TerrainControlPoint, 3> patch,
                       uint id : SV_OutputControlPointID)
{
    TerrainPatchPoint output;
    output.position = patch[id].position;
    output.uv = patch[id].uv;
    return output;
}
