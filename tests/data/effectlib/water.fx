// Parameters of every source the engine understands, and one technique.
#include "common.fxh"

row_major float4x4 mWorldViewProjIT : WorldViewProjIT;
row_major float4x4 mWorldInverse : worldinverse;
row_major float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
column_major float4x4 mWorldTranspose : WorldTranspose;
float4x4 mPlainIT : WorldViewProjIT;

texture tFlat < string type = "2D"; >;
texture tFirst;
texture tSecond;

float fRanged < float uimin = 0.0; float uimax = 1.0; > = 0.5;
float fFlat < float uimin = 2.0; float uimax = 2.0; > = 2.0;
float3 vTint < string UIWidget = "Color"; > = {0.25, 0.5, 0.75};
float4 gPair : GLOBAL;

sampler2D sFirst = sampler_state
{
    Texture = <tFirst>;
    MinFilter = Linear;
};

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 UV : TEXCOORD0;
};

VS_OUTPUT WaterVS(float4 Pos : POSITION, float2 UV : TEXCOORD0)
{
    VS_OUTPUT Out;
    Out.Pos = mul(Pos, mWorldViewProj);
    Out.UV = UV * WaveScale.xy;
    return Out;
}

float4 WaterPS(float2 UV : TEXCOORD0) : COLOR
{
    return tex2D(sFirst, UV) * float4(vTint, fRanged);
}

technique Water
<
    string shadername = "Water";
    int implementation = 0;
>
{
    pass P0
    {
        VertexShader = compile vs_2_0 WaterVS();
        PixelShader = compile ps_2_0 WaterPS();
    }
}
