// The vertical half of the depth-of-field blur: five taps weighted 1 4 6 4 1
// (/ 16), the alpha (the blur amount) kept from the centre.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
float4 TexelKernel[5] = { {0, -2, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0} };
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
    float3 kSum = 0;
    for (int i = 0; i < 5; i++)
        kSum += tex2D(InputSampler, UV + TexelKernel[i].xy).rgb * BlurWeights[i];
    return float4(kSum, tex2D(InputSampler, UV).a);
}

technique PostBloomCombine4xDOF20V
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
