// Programs that write through unordered access, and the readers of what they wrote.

cbuffer Params : register(b0) {
    float4 paint;    // a colour to write
    uint4 numbers;   // x: a value to write, y: how many elements
};

// Six vertices of a full-target rectangle in the colour program's layout (POSITION float3,
// COLOR float4: 28 bytes), as raw words.
RWByteAddressBuffer vertices : register(u0);
[numthreads(6, 1, 1)]
void csVertices(uint3 id : SV_DispatchThreadID) {
    const float2 corners[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1),
                               float2(-1, -1), float2(1, 1),  float2(1, -1)};
    const uint at = id.x * 28;
    vertices.Store3(at, asuint(float3(corners[id.x], 0.5)));
    vertices.Store4(at + 12, asuint(paint));
}

// Arguments of an indirect draw of those six vertices, or of an indirect dispatch.
RWByteAddressBuffer arguments : register(u0);
[numthreads(1, 1, 1)]
void csArguments(uint3 id : SV_DispatchThreadID) {
    arguments.Store4(0, uint4(6, 1, 0, 0));      // vertexCount, instanceCount, starts
    arguments.Store3(16, uint3(numbers.y, 1, 1)); // a dispatch's group counts
}

// Colours that a pixel program reads as a structured buffer.
RWStructuredBuffer<float4> colours : register(u0);
[numthreads(4, 1, 1)]
void csColours(uint3 id : SV_DispatchThreadID) {
    colours[id.x] = paint * (id.x + 1) / 4.0;
}

StructuredBuffer<float4> readColours : register(t0);
float4 psStructured(float4 position : SV_POSITION) : SV_TARGET {
    return readColours[3];
}

// Each run adds one to every element: runs one after another must see each other's writes.
RWStructuredBuffer<uint> tally : register(u0);
[numthreads(8, 1, 1)]
void csAddOne(uint3 id : SV_DispatchThreadID) {
    tally[id.x] = tally[id.x] + 1;
}

// Appends the even thread numbers below numbers.y.
AppendStructuredBuffer<uint> evens : register(u1);
[numthreads(16, 1, 1)]
void csAppendEvens(uint3 id : SV_DispatchThreadID) {
    if (id.x % 2 == 0 && id.x < numbers.y) {
        evens.Append(id.x);
    }
}

// A typed buffer written, then read by another run through a typed view.
RWBuffer<float4> typedOut : register(u2);
[numthreads(4, 1, 1)]
void csTypedWrite(uint3 id : SV_DispatchThreadID) {
    typedOut[id.x] = float4(id.x, numbers.x, 0.25, 1.0);
}
Buffer<float4> typedIn : register(t3);
RWByteAddressBuffer sums : register(u0);
[numthreads(4, 1, 1)]
void csTypedSum(uint3 id : SV_DispatchThreadID) {
    const float4 v = typedIn[id.x];
    sums.Store(id.x * 4, asuint(v.x + v.y + v.z + v.w));
}

// A texture written per pixel: red from x, green from y.
RWTexture2D<float4> image : register(u0);
[numthreads(8, 8, 1)]
void csImage(uint3 id : SV_DispatchThreadID) {
    image[id.xy] = float4(id.x / 15.0, id.y / 15.0, paint.b, 1.0);
}

// A pixel program that counts its pixels through u1 (u0 is the render target's slot).
RWStructuredBuffer<uint> pixelCount : register(u1);
float4 psCount(float4 position : SV_POSITION) : SV_TARGET {
    InterlockedAdd(pixelCount[0], 1);
    return float4(0, 1, 0, 1);
}
