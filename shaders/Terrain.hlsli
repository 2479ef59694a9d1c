// What the terrain programs (manipulation_vs/hs/ds/ps) share: the shape of the island surface and
// the records passed from stage to stage.
//
// An island surface is a flat plane (y = 0, facing up, u along x and v along z) that the domain
// program lifts by a height field times the draw's `drawFactor`: 1 raises the top surface, -2
// hangs the underside below it. The island is the part of the plane where the height field
// rises above kCoastLevel. Heights run through zero at that coastline (the plane's border
// stays at zero too) and below zero beyond it, and the pixel program drops every point whose
// interpolated height is not above zero. Both surfaces are cut where the same interpolated
// height crosses zero, and there both lie on the plane, so they meet in one clean rim however
// coarsely they are tessellated.

#ifndef ISLES_TERRAIN_HLSLI
#define ISLES_TERRAIN_HLSLI

// Surface shape, in world units (one plane cell is one unit). The top's highest point,
// kHeightScale + 0.5 * (kDetailScale + kSwayScale) + kBobAmplitude = 8.95, stays under the demo's
// point lights 10 units above the islands and their marker spheres (radius 0.5).
static const float kHeightScale = 7.5;    // peak of the top surface above the plane
static const float kDetailScale = 1.6;    // relief from the noise texture, scaled by height
static const float kSwayScale = 0.6;      // slow drift of that relief over time
static const float kBobAmplitude = 0.35;  // the whole island floats up and down
static const float kLargestDrawFactor = 2.0;

// The most any point can move from the plane: bounds the culling test of the hull program.
static const float kMaxDisplacement =
    kLargestDrawFactor * (kHeightScale + 0.5 * kDetailScale + 0.5 * kSwayScale) + kBobAmplitude;

// Height-field value of the coastline: below it there is no island.
static const float kCoastLevel = 0.1;
// Beyond the coast the land (the height field above the coast, rescaled so the highest ground is
// 1) goes no lower than this. That plane is cut away, but the rasterizer still covers it and the
// pixel program drops it pixel by pixel: from the islands' own height it is seen edge-on, and a
// shallow dip keeps it a thin band on screen (a full dip, -0.11, shaded and dropped about as many
// pixels again as the islands cover). Top and underside still meet where a triangle's
// interpolated height crosses zero; that coastline moves only in triangles whose outer corners
// reach below the floor, the coarsest and farthest ones.
static const float kLandFloor = -0.01;

// The plane's texture coordinates run from 0 to (resolution - 1) / resolution = 0.99.
static const float kPlaneUvMax = 0.99;
// Heights are forced to exactly zero within kRimStart of the border (absorbing the rounding of
// the plane's running-sum coordinates) and rise to full over kRimWidth.
static const float kRimStart = 0.002;
static const float kRimWidth = 0.08;

// Vertex -> hull: the undisplaced point, plus what the hull needs to place, size and cull its
// patch without matrices of its own. clipUp and depthScale are the same for every point of a
// draw.
struct TerrainControlPoint
{
    float3 position : POSITION;  // object space
    float2 uv : TEXCOORD0;
    float4 clip : TEXCOORD1;     // clip position of the undisplaced point
    float4 clipUp : TEXCOORD2;   // clip-space image of one object unit straight up
    // Clip w over the pixels one unit spans at w = 1, as a function of the object position p:
    // dot(depthScale.xyz, p) + depthScale.w. Its inverse is the on-screen size of one unit at p.
    float4 depthScale : TEXCOORD3;
};

// Hull -> domain.
struct TerrainPatchPoint
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct TerrainPatchFactors
{
    float edges[3] : SV_TessFactor; // edge i lies opposite control point i
    float inside : SV_InsideTessFactor;
};

// Domain -> pixel.
// Four-component records: the rasterizer's set-up works out each one's interpolation per
// triangle, whatever its width, so the scalars ride along with the vectors.
struct TerrainFragment
{
    float4 position : SV_POSITION;
    float4 worldPositionDepth : TEXCOORD1; // world position; w: view depth
    float4 normalCoast : NORMAL;           // world normal, facing out of the island; w: surface
                                           // height before the draw factor (< 0 off the island)
    // The eye's world position, the same at every point of a draw: not interpolated.
    nointerpolation float4 eye : TEXCOORD2;
#if defined(ISLES_TESS_HEATMAP)
    // The heat map's: x is the tessellation factor around the point (see manipulation_ds).
    float4 tessFactor : TEXCOORD3;
#endif
};

#endif
