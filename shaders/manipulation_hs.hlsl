// Terrain hull program: turns the plane's cells into blocks of kBlockCells by kBlockCells cells
// and chooses their tessellation.
//
// The plane mesh is a grid of unit cells, two 3-point patches each. On the software rasterizer
// every patch costs a fixed amount in the tessellation front end, and a patch of factor 1
// evaluates the domain program three times for one triangle, so the cost follows the number of
// patches rather than the number of triangles. The two patches of the cell at a block's corner
// are therefore stretched over the whole block (clipped at the plane's far border) and
// tessellated finely enough for it; every other patch gets factor 0 and is dropped before the
// domain program. Block corners are whole numbers, so neighbouring blocks meet exactly.
//
// Each edge's factor depends on that edge alone: its length times the average on-screen size of
// a unit at its ends (at the nearest depth the displacement can move each to), per
// kPixelsPerSegment. That sizes the edge as if it faced the camera: a flat edge seen end-on
// still rises into view once the domain program displaces it, so its slant must not starve it.
// Both blocks that share an edge compute the same value from the same two corners (the terms are
// symmetric), so shared edges split identically and the surface has no cracks. A block whose
// whole displacement range lies outside one clip plane gets all factors 0 and is dropped.
//
// Near the eye the on-screen rule alone leaves the relief coarse (a unit 20 deep spans about
// 40 pixels: under three segments), so an edge whose nearer end lies within kNearDistance of
// the eye gets at least kNearSegmentsPerUnit segments per unit, the fineness of constant factor
// 4; beyond, that floor falls with the square of the depth, so it costs little past twice the
// distance. A block's inside is no coarser than that floor at its nearest corner.
//
// ISLES_TESS_FACTOR, when defined, gives every patch that constant factor on its own cell
// (benchmark variants: the plain way to tessellate this mesh); ISLES_TESS_SCRAMBLE gives every
// edge an unrelated factor from 1 to 8, still a function of its two ends only (a test variant:
// any crack it opens is a fault in how edges and factors are paired); ISLES_TESS_CULL=0 turns
// the culling off.

#include "Terrain.hlsli"

#ifndef ISLES_TESS_CULL
#define ISLES_TESS_CULL 1
#endif

#if defined(ISLES_TESS_FACTOR)
static const float kBlockCells = 1.0;
#else
static const float kBlockCells = 8.0;
#endif
static const float kPixelsPerSegment = 14.0;
static const float kMaxSegmentsPerUnit = 8.0;
static const float kNearDistance = 20.0;       // world units from the eye
static const float kNearSegmentsPerUnit = 4.0; // constant factor 4 on unit cells
static const float kMaxTessFactor = 64.0; // the most a hull program may ask for

// The block a patch stands for. The plane's cells have whole-number corners from the origin,
// and its texture coordinates are its positions over its resolution.
struct Block
{
    float2 origin;     // the patch's cell corner, object x and z
    float2 size;       // cells the block spans along x and z; 0 when the patch leads no block
    float unitsPerUv;  // the plane's resolution
};

Block blockOf(InputPatch<TerrainControlPoint, 3> patch)
{
    Block block;
    block.origin = min(min(patch[0].position.xz, patch[1].position.xz), patch[2].position.xz);
    float span = 0.0;
    float uvSpan = 0.0;
    [unroll] for (int i = 0; i < 3; ++i)
    {
        int j = (i + 1) % 3;
        span += abs(patch[i].position.x - patch[j].position.x);
        uvSpan += abs(patch[i].uv.x - patch[j].uv.x);
    }
    block.unitsPerUv = round(span / max(uvSpan, 1e-9));
    // A plane of resolution r has r - 1 cells across.
    float2 room = block.unitsPerUv - 1.0 - block.origin;
    bool leads = all(fmod(block.origin, kBlockCells) == 0.0);
    block.size = leads ? min(kBlockCells, room) : 0.0;
    return block;
}

float3 blockCorner(TerrainControlPoint corner, Block block)
{
    float2 xz = block.origin + (corner.position.xz - block.origin) * block.size;
    return float3(xz.x, corner.position.y, xz.y);
}

// The inverse on-screen size of one unit at `p` (pixels per unit, inverted), at the nearest
// depth the displacement can move `p` to; points at or behind the eye get a tiny value.
float unitsPerPixel(float3 p, float4 depthScale)
{
    float nearest = dot(depthScale.xyz, p) + depthScale.w - kMaxDisplacement * abs(depthScale.y);
    return max(nearest, 1e-6);
}

// The on-screen size of one unit at `p`, in pixels. Points at or behind the eye get a huge
// size, so their edges get the largest factor.
float pixelsPerUnit(float3 p, float4 depthScale)
{
    return 1.0 / unitsPerPixel(p, depthScale);
}

// The view depth of `p` in world units, at the nearest depth the displacement can move it to.
// depthScale is the view's forward axis over the lens scale, so its length undoes that scale.
float nearestDepth(float3 p, float4 depthScale)
{
    return unitsPerPixel(p, depthScale) / length(depthScale.xyz);
}

// The fewest segments per unit at `depth` from the eye.
float nearFloor(float depth)
{
    float nearness = min(1.0, kNearDistance / max(depth, 1e-6));
    return kNearSegmentsPerUnit * nearness * nearness;
}

float edgeFactor(float3 a, float3 b, float4 depthScale)
{
#if defined(ISLES_TESS_FACTOR)
    return ISLES_TESS_FACTOR;
#elif defined(ISLES_TESS_SCRAMBLE)
    float3 key = a + b;
    return 1.0 + floor(7.99 * frac(sin(dot(key, float3(12.9898, 78.233, 37.719))) * 43758.5453));
#else
    float length = distance(a, b);
    float unitPixels = 0.5 * (pixelsPerUnit(a, depthScale) + pixelsPerUnit(b, depthScale));
    // The nearer end decides, so the whole of an edge that comes near is fine.
    float depth = min(nearestDepth(a, depthScale), nearestDepth(b, depthScale));
    float perUnit = max(unitPixels / kPixelsPerSegment, nearFloor(depth));
    return clamp(perUnit * length, 1.0, clamp(kMaxSegmentsPerUnit * length, 1.0, kMaxTessFactor));
#endif
}

// True when every point the block can be displaced to lies beyond one and the same clip plane
// (-w < x < w, -w < y < w, 0 < z < w). Clip positions are affine over the plane, so the block's
// corners follow from the patch's own three; each corner moves along a segment between its
// lowest and highest clip position, so testing both ends of the three segments is exact.
bool outsideView(InputPatch<TerrainControlPoint, 3> patch, Block block)
{
    float2 along0 = patch[1].position.xz - patch[0].position.xz;
    float2 along1 = patch[2].position.xz - patch[0].position.xz;
    float4 change0 = patch[1].clip - patch[0].clip;
    float4 change1 = patch[2].clip - patch[0].clip;
    float determinant = along0.x * along1.y - along0.y * along1.x;
    // Clip-space change per unit of x and of z.
    float4 perX = (change0 * along1.y - change1 * along0.y) / determinant;
    float4 perZ = (change1 * along0.x - change0 * along1.x) / determinant;
    float4 reachUp = kMaxDisplacement * patch[0].clipUp;

    bool3 allBelow = true; // x < -w, y < -w, z < 0
    bool3 allAbove = true; // x > w, y > w, z > w
    [unroll] for (int i = 0; i < 3; ++i)
    {
        float2 offset = blockCorner(patch[i], block).xz - patch[0].position.xz;
        float4 corner = patch[0].clip + offset.x * perX + offset.y * perZ;
        float4 ends[2] = {corner - reachUp, corner + reachUp};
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
    factors.edges[0] = 0.0;
    factors.edges[1] = 0.0;
    factors.edges[2] = 0.0;
    factors.inside = 0.0;

    Block block = blockOf(patch);
    if (any(block.size == 0.0))
    {
        return factors;
    }
#if ISLES_TESS_CULL
    if (outsideView(patch, block))
    {
        return factors;
    }
#endif
    float3 corners[3] = {blockCorner(patch[0], block), blockCorner(patch[1], block),
                         blockCorner(patch[2], block)};
    float4 depthScale = patch[0].depthScale;
    factors.edges[0] = edgeFactor(corners[1], corners[2], depthScale);
    factors.edges[1] = edgeFactor(corners[2], corners[0], depthScale);
    factors.edges[2] = edgeFactor(corners[0], corners[1], depthScale);
    factors.inside = (factors.edges[0] + factors.edges[1] + factors.edges[2]) / 3.0;
#if !defined(ISLES_TESS_FACTOR) && !defined(ISLES_TESS_SCRAMBLE)
    // Inside, too, no coarser than the near floor at the block's nearest corner.
    float depth = min(min(nearestDepth(corners[0], depthScale),
                          nearestDepth(corners[1], depthScale)),
                      nearestDepth(corners[2], depthScale));
    float span = max(block.size.x, block.size.y);
    factors.inside = max(factors.inside, min(nearFloor(depth) * span, kMaxTessFactor));
#endif
    return factors;
}

// triangle_cw keeps the patches' own winding (counter-clockwise seen from above); stretching a
// patch over its block keeps it too.
[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("patchFactors")]
TerrainPatchPoint main(InputPatch<TerrainControlPoint, 3> patch,
                       uint id : SV_OutputControlPointID)
{
    Block block = blockOf(patch);
    TerrainPatchPoint output;
    output.position = blockCorner(patch[id], block);
    output.uv = output.position.xz / block.unitsPerUv;
    return output;
}
