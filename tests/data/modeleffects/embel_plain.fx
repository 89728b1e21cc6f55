// An embellishment effect with a base-map texture only, in one pass.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
float fBrightness = 1.0;

texture tBase < string NTM = "base"; >;
sampler2D sBase = sampler_state { Texture = <tBase>; };

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 UV : TEXCOORD0;
};

VS_OUTPUT PlainVS(float3 Pos : POSITION, float2 UV : TEXCOORD0)
{
    VS_OUTPUT Out;
    Out.Pos = mul(float4(Pos, 1.0), mWorldViewProj);
    Out.UV = UV;
    return Out;
}

float4 PlainPS(float2 UV : TEXCOORD0) : COLOR
{
    return tex2D(sBase, UV) * fBrightness;
}

technique EmbelPlain
<
    string shadername = "_Embel_Plain";
    int implementation = 0;
>
{
    pass P0
    {
        VertexShader = compile vs_2_0 PlainVS();
        PixelShader = compile ps_2_0 PlainPS();
    }
}
