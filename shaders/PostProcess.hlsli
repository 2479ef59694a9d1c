// Conventions shared by the scene programs and the post-processing passes.
//
// The scene image (RGBA32F) carries the lit colour in rgb and the view depth, divided by
// kDepthRange, in alpha; the target is cleared with alpha 1, so the background reads as far
// away. The edge pass finds silhouettes in that depth. The bright pass keeps the scene colour in
// rgb and puts the pixel's bloom weight in alpha, so the final pass, which reads only the bright
// and the edge image, can still show the whole scene.

#ifndef ISLES_POST_PROCESS_HLSLI
#define ISLES_POST_PROCESS_HLSLI

static const float kDepthRange = 200.0; // the scene's far plane
static const float3 kLuma = float3(0.2126, 0.7152, 0.0722);

float encodeDepth(float viewDepth)
{
    return saturate(viewDepth / kDepthRange);
}

// What text_vs hands every pixel program that draws with it.
struct TexturedFragment
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
    float viewDepth : TEXCOORD1;
};

#endif
