// Water surface with a high and a low implementation.
#include "common.fxh"

float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 WorldViewProjIT : WorldViewProjIT;
float4x4 WorldInv : worldinverse;
column_major float4x4 WorldT : WorldTranspose;
row_major float4x4 RowMatrix = { 1, 2, 3, 4,
                                 5, 6, 7, 8,
                                 9, 10, 11, 12,
                                 13, 14, 15, 16 };

float WaveHeight
<
    string uihelp = "Height of the waves";
    float uimin = 0.0;
    float uimax = 1.0;
> = 0.25;

float3 WaterColor
<
    string uiwidget = "color";
> = { 0.1, 0.4, 0.7 };

float2 WindDirection : GLOBAL = { 1.0, 0.5 };

texture BaseMap
<
    string name = "water_base.dds";
    string type = "2D";
>;
texture NormalMapA;
texture NormalMapB;

sampler2D BaseSampler = sampler_state
{
    Texture = <BaseMap>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Point;
    AddressU = Wrap;
    AddressV = Clamp;
};

sampler2D NormalSamplerA = sampler_state { Texture = <NormalMapA>; };

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
};

VS_OUTPUT WaterVS(float4 Pos : POSITION, float2 Tex : TEXCOORD0, uniform float fScale)
{
    VS_OUTPUT Out;
    Out.Pos = mul(Pos, WorldViewProj);
    Out.Tex = Tex * fScale + WindDirection;
    return Out;
}

float4 WaterPS(float2 Tex : TEXCOORD0) : COLOR0
{
    return tex2D(BaseSampler, Tex) * float4(WaterColor, 1) * WAVE_SCALE(WaveHeight);
}

technique WaterHigh
<
    string shadername = "water";
    int implementation = 0;
    string description = "Water with waves";
>
{
    pass P0
    {
        VertexShader = compile vs_2_0 WaterVS(2.0);
        PixelShader = compile ps_2_0 WaterPS();
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        ZWriteEnable = false;
        Texture[1] = <NormalMapA>;
        AddressU[1] = Mirror;
        FogColor = 0xFF102030;
    }
}

technique WaterLow
<
    string shadername = "water";
    int implementation = 1;
>
{
    pass P0 < string mode = "simple"; >
    {
        VertexShader = compile vs_2_0 WaterVS(1.0);
        PixelShader = NULL;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        Sampler[0] = (BaseSampler);
        Lighting = false;
    }
}
//@file common.fxh
// Shared by the water effects.
#ifndef COMMON_FXH
#define COMMON_FXH

#define WAVE_SCALE(x) ((x) * 2.0)

#endif
