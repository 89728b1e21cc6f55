// A construction preview: the model's texture (shader map 5) washed with
// the build colour, whose alpha is the wash's strength, and bands running
// up the model with time; a preview with progress draws solid.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 mWorld : WORLD;
float fTime : ATTRIBUTE = 0.0;
float fProgress : ATTRIBUTE = 0.0;
float4 cBuildColor : ATTRIBUTE = { 0.86, 0.76, 0.47, 0.125 };
texture tPreview < string NTM = "shader"; int NTMIndex = 5; >;
sampler PreviewSampler = sampler_state { Texture = <tPreview>; MinFilter = Linear; MagFilter = Linear;
                                         AddressU = Wrap; AddressV = Wrap; };

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Uv : TEXCOORD0;
    float Band : TEXCOORD1;
};

VS_OUT VS(float4 Pos : POSITION, float2 Uv : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.Uv = Uv;
    o.Band = mul(Pos, mWorld).z * 0.05 - fTime * 6.2831853;
    return o;
}

float4 PS(VS_OUT i) : COLOR0
{
    float4 c = tex2D(PreviewSampler, i.Uv);
    float fBand = 0.5 + 0.5 * sin(i.Band);
    float3 kColor = lerp(c.rgb, cBuildColor.rgb, saturate(cBuildColor.a * 4.0));
    float fAlpha = lerp(0.35 + 0.25 * fBand, 1.0, fProgress);
    return float4(kColor, fAlpha);
}

technique _Units_Construct
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
