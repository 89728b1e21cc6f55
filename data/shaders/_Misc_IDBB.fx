// Interface panel over a blurred background: the downsampled copy of what
// lies behind (shader map 7, sampled at the second coordinate set, the
// panel's place on screen) under the image tinted by the element's colour.
float4 cDrawInterfaceModul : ATTRIBUTE;
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
texture Downsampled : SHADERMAP7;
sampler2D BaseSampler = sampler_state { Texture = <BaseMap>; MinFilter = Linear; MagFilter = Linear; };
sampler2D BackSampler = sampler_state { Texture = <Downsampled>; MinFilter = Linear; MagFilter = Linear;
                                        AddressU = Clamp; AddressV = Clamp; };

struct VS_OUT { float4 Pos : POSITION; float2 UV : TEXCOORD0; float2 Screen : TEXCOORD1; };

VS_OUT VS(float4 Pos : POSITION, float2 UV : TEXCOORD0, float2 Screen : TEXCOORD1)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.UV = UV;
    o.Screen = Screen;
    return o;
}

float4 PS(float2 UV : TEXCOORD0, float2 Screen : TEXCOORD1) : COLOR0
{
    float4 kImage = tex2D(BaseSampler, UV) * cDrawInterfaceModul;
    float3 kBack = tex2D(BackSampler, Screen).rgb;
    return float4(lerp(kBack, kImage.rgb, kImage.a), 1.0);
}

technique IDBB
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
