// A tile drawn on its own: its world matrix is the one record its draw was given.
#include "tile.hlsli"

cbuffer ObjectBuffer : register(b1)
{
    matrix world;
};

Fragment main(MeshVertex input)
{
    return placeTile(input, world);
}
