// Reads triangles with their neighbours (six vertices: corners at 0, 2, 4) and draws the
// triangle of the corners in the first corner's colour, so any mix-up of the six shows.
struct VOut {
    float4 center : CENTER;
    float4 color : COLOR;
};
struct GOut {
    float4 position : SV_POSITION;
    float4 color : COLOR;
};

[maxvertexcount(3)]
void gsMain(triangleadj VOut p[6], inout TriangleStream<GOut> stream) {
    for (int k = 0; k < 6; k += 2) {
        GOut o;
        o.position = p[k].center;
        o.color = p[0].color;
        stream.Append(o);
    }
}
