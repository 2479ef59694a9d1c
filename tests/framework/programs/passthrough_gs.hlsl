// Test program: hands each triangle of text_vs on unchanged, so a draw can run with a geometry
// stage bound.

// text_vs's output record, field for field.
struct TexturedFragment
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
    float viewDepth : TEXCOORD1;
};

[maxvertexcount(3)]
void main(triangle TexturedFragment input[3], inout TriangleStream<TexturedFragment> output)
{
    [unroll] for (int i = 0; i < 3; ++i)
    {
        output.Append(input[i]);
    }
}
