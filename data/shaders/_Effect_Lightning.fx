// A lightning beam: an additive strip whose texture runs along the beam,
// fTime going from 0 to 1 once per cycle; the bolt flickers with it and
// fades towards the strip's long edges.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float fTime : ATTRIBUTE = 0.0;
texture BaseMap < string NTM = "base"; >;

sampler BaseSampler = sampler_state
{
    Texture = (BaseMap);
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Wrap;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Uv : TEXCOORD0;
    float2 Edge : TEXCOORD1;
};

VS_OUT VS(float4 Pos : POSITION, float2 Uv : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.Uv = float2(Uv.x, Uv.y - fTime);
    // x: across the strip, -1 to 1; y: the flicker of this cycle.
    o.Edge = float2(Uv.x * 2.0 - 1.0, 0.75 + 0.25 * sin(fTime * 37.699112));
    return o;
}

struct PS_IN
{
    float2 Uv : TEXCOORD0;
    float2 Edge : TEXCOORD1;
};

float4 PS(PS_IN i) : COLOR0
{
    float3 c = tex2D(BaseSampler, i.Uv).rgb * float3(0.7, 0.8, 1.0);
    float fCore = 1.0 - i.Edge.x * i.Edge.x;
    return float4(c * fCore * i.Edge.y, 1.0);
}

technique _Effect_Lightning
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
