// A soft round spot, added to what is there (the blend state adds).
struct Fragment
{
    float4 position : SV_POSITION;
    float2 corner : TEXCOORD0;
    float4 colour : COLOR;
};

float4 main(Fragment input) : SV_TARGET
{
    const float fall = saturate(1.0 - dot(input.corner, input.corner));
    return float4(input.colour.rgb * fall * fall, 1.0);
}
