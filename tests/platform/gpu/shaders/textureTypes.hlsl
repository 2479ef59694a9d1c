// One pixel program per texture type: the layer binds 2D images (plain, arrays, cubes,
// multisampled), so the 1D and 3D programs are refused.
SamplerState imageSampler : register(s0);

Texture2D flat : register(t0);
float4 psTexture2D(float4 position : SV_POSITION) : SV_TARGET {
    return flat.Sample(imageSampler, position.xy);
}

Texture2DArray layers : register(t0);
float4 psTexture2DArray(float4 position : SV_POSITION) : SV_TARGET {
    return layers.Sample(imageSampler, position.xyz);
}

TextureCube cube : register(t0);
float4 psTextureCube(float4 position : SV_POSITION) : SV_TARGET {
    return cube.Sample(imageSampler, position.xyz);
}

Texture3D volume : register(t0);
float4 psTexture3D(float4 position : SV_POSITION) : SV_TARGET {
    return volume.Sample(imageSampler, position.xyz);
}

Texture2DMS<float4> samples : register(t0);
float4 psTexture2DMS(float4 position : SV_POSITION) : SV_TARGET {
    return samples.Load(int2(position.xy), 0);
}

Texture1D row : register(t0);
float4 psTexture1D(float4 position : SV_POSITION) : SV_TARGET {
    return row.Sample(imageSampler, position.x);
}
