// Interface image: the base map tinted by the element's colour.
// _Misc_InterfaceDrawAction draws an action button's icon while its
// cooldown runs: the part of the icon that the cooldown has not yet swept
// (clockwise from twelve o'clock) is darkened. fSinCooldown is the cosine
// of the swept angle, fCooldownFirstHalf 0.5 while less than half is swept.
// _Misc_DrawRectsMinimap fills the minimap's object squares with their
// vertex colours, replacing what is under them; _Misc_TransparentRadar lays
// the radar-range texture over them by its alpha.
float4 cDrawInterfaceModul : ATTRIBUTE;
float fCooldownFirstHalf : ATTRIBUTE;
float fSinCooldown : ATTRIBUTE;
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

float4 PSAction(float2 UV : TEXCOORD0) : COLOR0
{
    float4 kImage = tex2D(BaseSampler, UV) * cDrawInterfaceModul;
    float2 kDir = UV - float2(0.5, 0.5);
    // The cosine of the angle from twelve o'clock (texture y grows down).
    float fCos = -kDir.y / (length(kDir) + 0.00001);
    float fRight = kDir.x >= 0.0 ? 1.0 : 0.0;
    // Right half: swept while the cosine is at least the sweep's; left
    // half (only past the first half): while it is at most the sweep's.
    float fSwept = fCooldownFirstHalf > 0.25
        ? fRight * (fCos >= fSinCooldown ? 1.0 : 0.0)
        : max(fRight, fCos <= fSinCooldown ? 1.0 : 0.0);
    return float4(kImage.rgb * lerp(0.35, 1.0, fSwept), kImage.a);
}

technique _Misc_InterfaceDrawAction
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PSAction();
    }
}

struct VS_RECT_OUT { float4 Pos : POSITION; float4 Color : COLOR0; };

VS_RECT_OUT VSRects(float4 Pos : POSITION, float4 Color : COLOR0)
{
    VS_RECT_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.Color = Color;
    return o;
}

float4 PSRects(float4 Color : COLOR0) : COLOR0
{
    return Color;
}

technique _Misc_DrawRectsMinimap
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 VSRects();
        PixelShader = compile ps_2_0 PSRects();
    }
}

float4 PSRadar(float2 UV : TEXCOORD0) : COLOR0
{
    return tex2D(BaseSampler, UV);
}

technique _Misc_TransparentRadar
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PSRadar();
    }
}
