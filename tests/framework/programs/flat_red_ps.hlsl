// Test program: one colour, reading nothing.

float4 main() : SV_TARGET
{
    return float4(1.0, 0.0, 0.0, 1.0);
}
