// A geometry program that forgets SV_POSITION: nothing tells the rasterizer where its corners
// are. (Apart from geometry.hlsl: glslang fails on a file with two geometry entry points whose
// streams differ.)
struct VOut {
    float4 center : CENTER;
    float4 color : COLOR;
};

struct GOutNoPosition {
    float4 color : COLOR;
};
[maxvertexcount(3)]
void gsNoPosition(triangle VOut p[3], inout TriangleStream<GOutNoPosition> stream) {
    for (int k = 0; k < 3; ++k) {
        GOutNoPosition o;
        o.color = p[k].color;
        stream.Append(o);
    }
}

