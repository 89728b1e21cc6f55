// The blurred scene over the sharp one by the blur amount in the scene's
// alpha.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
texture g_txOriginal;
sampler2D OriginalSampler = sampler_state { Texture = <g_txOriginal>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; };
sampler2D BlurSampler = sampler_state { Texture = <BaseMap>; MinFilter = Point; MagFilter = Point; MipFilter = None;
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
    float4 kScene = tex2D(OriginalSampler, UV);
    float3 kBlur = tex2D(BlurSampler, UV).rgb;
    return float4(lerp(kScene.rgb, kBlur, kScene.a), 1.0);
}

technique PostBloomCombine4xDOF20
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
