// Test program: reads only POSITION and COLOR, as the position/colour layout feeds them.

struct Output
{
    float4 position : SV_POSITION;
    float4 colour : COLOR;
};

Output main(float3 position : POSITION, float4 colour : COLOR)
{
    Output output;
    output.position = float4(position, 1.0);
    output.colour = colour;
    return output;
}
