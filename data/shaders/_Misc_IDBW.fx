// Interface panel over the sharp background: the copy of the back buffer,
// sampled at the panel's place, tinted by the element's colour.
float4 cDrawInterfaceModul : ATTRIBUTE;
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float TRUE_OFF_WIDTH : GLOBAL;
float TRUE_OFF_HEIGHT : GLOBAL;
texture BaseMap : BASEMAP;
sampler2D BaseSampler = sampler_state { Texture = <BaseMap>; MinFilter = Point; MagFilter = Point;
                                        AddressU = Clamp; AddressV = Clamp; };

struct VS_OUT { float4 Pos : POSITION; float2 UV : TEXCOORD0; };

VS_OUT VS(float4 Pos : POSITION, float2 UV : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    // Half a texel in, so that texels meet pixels.
    o.UV = UV + float2(0.5 / TRUE_OFF_WIDTH, 0.5 / TRUE_OFF_HEIGHT);
    return o;
}

float4 PS(float2 UV : TEXCOORD0) : COLOR0
{
    return tex2D(BaseSampler, UV) * cDrawInterfaceModul;
}

technique IDBW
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
