// Interface image: the base map tinted by the element's colour.
float4 cDrawInterfaceModul : ATTRIBUTE;
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
sampler2D BaseSampler = sampler_state { Texture = <BaseMap>; MinFilter = Linear; MagFilter = Linear; };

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
    return tex2D(BaseSampler, UV) * cDrawInterfaceModul;
}

technique InterfaceDraw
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
