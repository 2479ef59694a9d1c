// A tile of one instanced draw: its world matrix arrives as four rows of per-instance data.
#include "tile.hlsli"

struct Instance
{
    float4 row0 : WORLD0;
    float4 row1 : WORLD1;
    float4 row2 : WORLD2;
    float4 row3 : WORLD3;
};

Fragment main(MeshVertex input, Instance instance)
{
    return placeTile(input, float4x4(instance.row0, instance.row1, instance.row2, instance.row3));
}
