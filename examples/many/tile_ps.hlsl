// A tile's colour, a little darker towards its rim so that its turning shows (uv: 0..1 across).
struct Fragment
{
    float4 position : SV_POSITION;
    float3 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

float4 main(Fragment input) : SV_TARGET
{
    float2 fromCentre = abs(input.uv - 0.5) * 2.0;
    float rim = max(fromCentre.x, fromCentre.y);
    return float4(input.colour * (1.0 - 0.35 * rim * rim), 1.0);
}
