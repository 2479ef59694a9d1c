// Moves every particle one step: gravity, a bounce on the ground, and a new start at the
// emitter when its life is over. One thread a particle, in place in the structured buffer.
#include "particle.hlsli"

cbuffer Simulation : register(b0)
{
    float deltaTime;
    uint frame; // varies the new particles' directions from one frame to the next
    uint count; // particles alive; the rest of the buffer waits
    float gravity;
};

RWStructuredBuffer<Particle> particles : register(u0);

uint hash(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float random(uint seed)
{
    return (hash(seed) & 0xffffffu) / 16777216.0;
}

// Up and out of the emitter at the origin, in a cone.
Particle respawn(uint id)
{
    const uint seed = id * 3u + frame * 0x9e3779b9u;
    const float angle = random(seed) * 6.2831853;
    const float spread = 0.6 + 1.6 * random(seed + 1u);
    Particle p;
    p.position = float3(0.0, 0.0, 0.0);
    p.velocity = float3(cos(angle) * spread, 6.5 + 2.0 * random(seed + 2u), sin(angle) * spread);
    p.age = 0.0;
    p.life = 2.0 + 1.5 * random(seed + 2u * 7u);
    return p;
}

[numthreads(256, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= count)
    {
        return;
    }
    Particle p = particles[id.x];
    p.age += deltaTime;
    if (p.age >= p.life)
    {
        p = respawn(id.x);
    }
    p.velocity.y -= gravity * deltaTime;
    p.position += p.velocity * deltaTime;
    if (p.position.y < 0.0)
    {
        // The ground: bounce back with half the speed, sliding a little less far.
        p.position.y = -p.position.y;
        p.velocity.y = -0.45 * p.velocity.y;
        p.velocity.xz *= 0.7;
    }
    particles[id.x] = p;
}
