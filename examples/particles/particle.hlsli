// One particle as the simulation keeps it in the structured buffer (32 bytes).
struct Particle
{
    float3 position;
    float age; // seconds since it left the emitter
    float3 velocity;
    float life; // seconds it lives, then it starts again at the emitter
};
