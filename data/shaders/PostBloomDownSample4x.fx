// A quarter of the input in each direction: four bilinear taps on texel
// corners, the mean of the 4 x 4 block under the output pixel.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
float4 TexelCoordsDownFilter[4] = { {-1, -1, 0, 0}, {1, -1, 0, 0}, {-1, 1, 0, 0}, {1, 1, 0, 0} };
sampler2D InputSampler = sampler_state { Texture = <BaseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; };

struct VS_OUT { float4 Pos : POSITION; float2 UV : TEXCOORD0; };

VS_OUT VS(float4 Pos : POSITION, float2 UV : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.UV = UV;
    return o;
}

float4 PS(float2 UV : TEXCOORD0) : COLOR0
{
    float4 kSum = 0;
    for (int i = 0; i < 4; i++)
        kSum += tex2D(InputSampler, UV + TexelCoordsDownFilter[i].xy);
    return kSum * 0.25;
}

technique PostBloomDownSample4x
<
    float fScaleX = 0.25;
    float fScaleY = 0.25;
>
{
    pass P0
    <
        string ConvertPixelsToTexels = "TexelCoordsDownFilter";
    >
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
