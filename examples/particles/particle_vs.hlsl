// A camera-facing quad per particle: the instance number picks the particle from the
// structured buffer, the vertex number the quad's corner. No vertex buffer is bound.
#include "particle.hlsli"

cbuffer Camera : register(b0)
{
    matrix viewProjection;
    float3 right; // the camera's right and up in the world: the quad lies in their plane
    float size;
    float3 up;
    float padding;
};

StructuredBuffer<Particle> particles : register(t0);

struct Fragment
{
    float4 position : SV_POSITION;
    float2 corner : TEXCOORD0;
    float4 colour : COLOR;
};

Fragment main(uint vertex : SV_VertexID, uint instance : SV_InstanceID)
{
    // Counter-clockwise on the screen: the framework's rasterizer state takes those as front.
    const float2 corners[6] = {float2(-1, -1), float2(1, 1),  float2(-1, 1),
                               float2(-1, -1), float2(1, -1), float2(1, 1)};
    const Particle p = particles[instance];
    const float t = saturate(p.age / p.life);
    const float2 c = corners[vertex];
    const float3 world = p.position + (right * c.x + up * c.y) * size * (1.0 - 0.6 * t);
    Fragment output;
    output.position = mul(float4(world, 1.0), viewProjection);
    output.corner = c;
    // White-hot at the emitter, cooling through orange to a fading red.
    const float3 hot = float3(1.0, 0.9, 0.55);
    const float3 cool = float3(0.85, 0.18, 0.04);
    output.colour = float4(lerp(hot, cool, t) * (1.0 - t) * 0.2, 1.0);
    return output;
}
