// Shield sphere effects: an additive rim, bright where the sphere's surface
// turns away from the eye. On-hit is bright and sharp, appear and
// disappear softer, idle faint; the base map (the shield's texture) tints
// it.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap < string NTM = "base"; >;

sampler BaseSampler = sampler_state
{
    Texture = (BaseMap);
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float3 Normal : TEXCOORD0;
    float2 Uv : TEXCOORD1;
};

VS_OUT VS(float4 Pos : POSITION)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    // The model is a sphere about its origin: the normal is the position,
    // seen from the camera.
    o.Normal = mul(float4(Pos.xyz, 0), WorldViewProj).xyz;
    o.Uv = Pos.xy / 200.0 + 0.5;
    return o;
}

// The pixel programs read the interpolated values only: a position input
// leaves them unlinked on the GL device.
struct PS_IN
{
    float3 Normal : TEXCOORD0;
    float2 Uv : TEXCOORD1;
};

float4 Rim(PS_IN i, float fPower, float fGain)
{
    float3 n = normalize(i.Normal);
    float f = 1.0 - abs(n.z);
    float3 c = float3(0.35, 0.7, 1.0) * tex2D(BaseSampler, i.Uv).rgb;
    return float4(c * pow(f, fPower) * fGain, 1.0);
}

float4 PS_OnHit(PS_IN i) : COLOR0
{
    return Rim(i, 1.0, 1.6);
}

float4 PS_Appear(PS_IN i) : COLOR0
{
    return Rim(i, 2.0, 1.0);
}

float4 PS_Idle(PS_IN i) : COLOR0
{
    return Rim(i, 3.0, 0.5);
}

float4 PS_Disappear(PS_IN i) : COLOR0
{
    return Rim(i, 2.0, 0.8);
}

technique _Effect_Shield_OnHit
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
        PixelShader = compile ps_2_0 PS_OnHit();
    }
}

technique _Effect_Shield_Appear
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
        PixelShader = compile ps_2_0 PS_Appear();
    }
}

technique _Effect_Shield_Idle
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
        PixelShader = compile ps_2_0 PS_Idle();
    }
}

technique _Effect_Shield_Disappear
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
        PixelShader = compile ps_2_0 PS_Disappear();
    }
}
