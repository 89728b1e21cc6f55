// The horizontal half of the glow: five taps weighted 1 4 6 4 1 (/ 16).
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
float4 TexelKernel[5] = { {-2, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0} };
static const float BlurWeights[5] = { 0.0625, 0.25, 0.375, 0.25, 0.0625 };
sampler2D InputSampler = sampler_state { Texture = <BaseMap>; MinFilter = Point; MagFilter = Point; MipFilter = None;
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
    for (int i = 0; i < 5; i++)
        kSum += tex2D(InputSampler, UV + TexelKernel[i].xy) * BlurWeights[i];
    return kSum;
}

technique PostBloomGlowH
{
    pass P0
    <
        string ConvertPixelsToTexels = "TexelKernel";
    >
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
