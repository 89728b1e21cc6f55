// Four times the size of its input: the glow filtered up from a quarter, over
// the scene where brighter.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
texture g_txOriginal;
sampler2D OriginalSampler = sampler_state { Texture = <g_txOriginal>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; };
sampler2D GlowSampler = sampler_state { Texture = <BaseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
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
    float3 kScene = tex2D(OriginalSampler, UV).rgb;
    float3 kGlow = tex2D(GlowSampler, UV).rgb;
    return float4(max(kScene, kGlow), 1.0);
}

technique PostUpFilter4x
<
    float fScaleX = 4.0;
    float fScaleY = 4.0;
>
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
