// A corona: an additive glow at its light, brightest when the eye looks
// down the light's direction (vCoronaDirection, the node's local z axis)
// from the front and gone when it is seen from behind.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float3 EyePos : EYEPOS;
float3 vCoronaPosition : ATTRIBUTE = { 0.0, 0.0, 0.0 };
float3 vCoronaDirection : ATTRIBUTE = { 0.0, 0.0, 1.0 };
texture BaseMap < string NTM = "base"; >;

sampler BaseSampler = sampler_state
{
    Texture = (BaseMap);
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Uv : TEXCOORD0;
    float Glow : TEXCOORD1;
};

VS_OUT VS(float4 Pos : POSITION, float2 Uv : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.Uv = Uv;
    float3 kToEye = normalize(EyePos - vCoronaPosition);
    float fFacing = saturate(dot(kToEye, normalize(vCoronaDirection)));
    o.Glow = fFacing * fFacing;
    return o;
}

struct PS_IN
{
    float2 Uv : TEXCOORD0;
    float Glow : TEXCOORD1;
};

float4 PS(PS_IN i) : COLOR0
{
    return float4(tex2D(BaseSampler, i.Uv).rgb * i.Glow, 1.0);
}

technique _Effect_Corrona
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
