// The scene scaled by the bloom brightness.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
float fBloomBrightness : GLOBAL;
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
    float4 c = tex2D(InputSampler, UV);
    return float4(saturate(c.rgb * fBloomBrightness), c.a);
}

technique PostBrightness
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
