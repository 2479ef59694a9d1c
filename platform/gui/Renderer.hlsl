// The GUI renderer's two programs, built into the isles_gui library. Vertices arrive in display
// coordinates with a packed colour; each pixel is that colour times the command's texture (the
// font atlas, whose white texel draws plain shapes, or an image).

cbuffer Projection : register(b0)
{
    // Display coordinates to clip space; row vectors, uploaded transposed.
    float4x4 projection;
};

Texture2D image : register(t0);
SamplerState imageSampler : register(s0);

struct GuiVertex
{
    float2 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0; // four unsigned normalised bytes
};

struct GuiFragment
{
    float4 position : SV_POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

GuiFragment vsMain(GuiVertex input)
{
    GuiFragment output;
    output.position = mul(float4(input.position, 0.0, 1.0), projection);
    output.colour = input.colour;
    output.uv = input.uv;
    return output;
}

float4 psMain(GuiFragment input) : SV_TARGET
{
    return input.colour * image.Sample(imageSampler, input.uv);
}
