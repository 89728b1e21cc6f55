// A building under construction: its model shown up to the height its
// progress has reached between the bounds' lowest and highest points, with
// moving caustics near the edge weighted by fCaustWeight; above the edge
// nothing is drawn. The construction texture is shader map 5.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 mWorld : WORLD;
float fTime : ATTRIBUTE = 0.0;
float fProgress : ATTRIBUTE = 0.0;
float fCaustWeight : ATTRIBUTE = 1.0;
float3 vHighest : ATTRIBUTE = { 0.0, 0.0, 0.0 };
float3 vLowest : ATTRIBUTE = { 0.0, 0.0, 0.0 };
texture tConstruction < string NTM = "shader"; int NTMIndex = 5; >;
sampler ConstructionSampler = sampler_state { Texture = <tConstruction>; MinFilter = Linear; MagFilter = Linear;
                                              AddressU = Wrap; AddressV = Wrap; };

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Uv : TEXCOORD0;
    float2 Height : TEXCOORD1;
};

VS_OUT VS(float4 Pos : POSITION, float2 Uv : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.Uv = Uv;
    float fWorldZ = mul(Pos, mWorld).z;
    float fSpan = max(vHighest.z - vLowest.z, 0.001);
    // x: the height as a fraction of the bounds; y: the same for caustics.
    o.Height = float2((fWorldZ - vLowest.z) / fSpan, fWorldZ * 0.02);
    return o;
}

float4 PS(VS_OUT i) : COLOR0
{
    clip(fProgress - i.Height.x);
    float4 c = tex2D(ConstructionSampler, i.Uv);
    float fEdge = saturate(1.0 - (fProgress - i.Height.x) * 10.0);
    float fCaustic = 0.5 + 0.5 * sin(i.Height.y + fTime * 6.2831853);
    c.rgb += fEdge * fCaustic * fCaustWeight * float3(0.25, 0.9, 0.45);
    return float4(saturate(c.rgb), 1.0);
}

technique _Units_Project
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
