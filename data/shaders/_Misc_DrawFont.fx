// Interface text: runs are white on black in the atlas; the red channel is
// the coverage, the element's colour the colour.
float4 cDrawInterfaceModul : ATTRIBUTE;
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
sampler2D BaseSampler = sampler_state { Texture = <BaseMap>; MinFilter = Point; MagFilter = Point; };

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
    float fCoverage = tex2D(BaseSampler, UV).r;
    return float4(cDrawInterfaceModul.rgb, cDrawInterfaceModul.a * fCoverage);
}

technique DrawFont
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
