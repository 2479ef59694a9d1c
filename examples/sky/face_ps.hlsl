// The sky itself, drawn once at start into each face of the cube: the face's direction for
// this texel (forward + x * right + y * up), coloured by height, with a sun.

cbuffer Basis : register(b0)
{
    float4 forward;
    float4 right;
    float4 up;
    float4 sun; // the direction towards the sun
};

struct Fragment
{
    float4 position : SV_POSITION;
    float2 ndc : TEXCOORD0;
};

float4 main(Fragment input) : SV_TARGET
{
    float3 d = normalize(forward.xyz + input.ndc.x * right.xyz + input.ndc.y * up.xyz);
    float3 zenith = float3(0.10, 0.25, 0.75);
    float3 horizon = float3(0.95, 0.55, 0.30);
    float3 ground = float3(0.20, 0.45, 0.15);
    float3 colour = d.y >= 0.0 ? lerp(horizon, zenith, pow(saturate(d.y), 0.35))
                               : lerp(horizon * 0.6, ground, saturate(-d.y * 4.0));
    colour += float3(1.0, 0.9, 0.6) * pow(saturate(dot(d, normalize(sun.xyz))), 400.0);
    return float4(saturate(colour), 1.0);
}
