// Clustered smoke: the instanced particles ("vParticleData": position and
// size) lit as soft volumes about their cluster centres ("vCenters").
// The copies of a batch: the batch holds its model's shape once per
// instance, the first texture set of each copy holds its number (copy, 0),
// and the copy reads its record from the batch's per-instance array
// (float4 registers). The arrays of all the shot effects do not fit one
// file's 256 registers, so each file holds the techniques that share one.
float4x4 mViewProj : VIEWPROJECTION;
float4x4 mInvView : INVVIEW;
float4 vParticleData[50];
float4 vCenters[50];

texture tBase < string NTM = "base"; >;
sampler2D sBase = sampler_state
{
    Texture = <tBase>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct SHOT_IN
{
    float3 Pos : POSITION;
    float2 Copy : TEXCOORD0;
};

struct SHOT_OUT
{
    float4 Pos : POSITION;
    float4 Color : COLOR0;
    float2 UV : TEXCOORD0;
};

// Smoke particles lit as soft volumes around their cluster centres: the
// side facing away from the centre is brighter.
SHOT_OUT SmokeVS(SHOT_IN i)
{
    SHOT_OUT o;
    int k = (int)(i.Copy.x + 0.5);
    float4 p = vParticleData[k];
    float3 kWorld = p.xyz + (mInvView[0].xyz * i.Pos.x + mInvView[1].xyz * i.Pos.y) * p.w;
    float3 kOut = p.xyz - vCenters[k].xyz;
    float fLit = 0.6 + 0.4 * saturate(dot(normalize(kOut + float3(0.0, 0.0, 0.001)), float3(0.0, 0.0, 1.0)));
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    o.Color = float4(fLit, fLit, fLit, 1.0);
    o.UV = float2(i.Pos.x + 0.5, 0.5 - i.Pos.y);
    return o;
}

float4 ShotPS(SHOT_OUT i) : COLOR0
{
    return tex2D(sBase, i.UV) * i.Color;
}

technique _Part_Smoke
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 SmokeVS();
        PixelShader = compile ps_2_0 ShotPS();
    }
}
