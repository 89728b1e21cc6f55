// A unit effect that reads the faction and occluder parameters, an untagged
// texture (shader map 0) and a texture bound to shader map 7, in two passes.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
int iFaction = 3;
int iOccluder = 0;

texture tDiffuse;
texture tScreen < string NTM = "shader"; int NTMIndex = 7; >;

sampler2D sDiffuse = sampler_state { Texture = <tDiffuse>; };
sampler2D sScreen = sampler_state { Texture = <tScreen>; };

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 UV : TEXCOORD0;
};

VS_OUTPUT UnitVS(float3 Pos : POSITION, float2 UV : TEXCOORD0)
{
    VS_OUTPUT Out;
    Out.Pos = mul(float4(Pos, 1.0), mWorldViewProj);
    Out.UV = UV;
    return Out;
}

float4 BasePS(float2 UV : TEXCOORD0) : COLOR
{
    return tex2D(sDiffuse, UV) * (float(iFaction) / 8.0);
}

float4 GlassPS(float2 UV : TEXCOORD0) : COLOR
{
    return tex2D(sScreen, UV) * float(iOccluder);
}

technique UnitsFaction
<
    string shadername = "_Units_Faction";
    int implementation = 0;
>
{
    pass P0
    {
        VertexShader = compile vs_2_0 UnitVS();
        PixelShader = compile ps_2_0 BasePS();
    }
    pass P1
    {
        VertexShader = compile vs_2_0 UnitVS();
        PixelShader = compile ps_2_0 GlassPS();
    }
}
