// Instant-shot beams and glow billboards. "vShotPoints", 4 registers per
// beam: start, travel start rate; end, travel end rate; start fraction, lag,
// width, birth - rebuild time ("fTime" seconds ago); colour.
// "vBillboardPoints", 1 per billboard: position x, y, z and size. The beam
// is a strip like the tracer's; the billboard a square x, y -0.5 .. 0.5.
// The copies of a batch: the batch holds its model's shape once per
// instance, the first texture set of each copy holds its number (copy, 0),
// and the copy reads its record from the batch's per-instance array
// (float4 registers). The arrays of all the shot effects do not fit one
// file's 256 registers, so each file holds the techniques that share one.
float4x4 mViewProj : VIEWPROJECTION;
float4x4 mInvView : INVVIEW;
float fTime;
float4 vShotPoints[128];
float4 vBillboardPoints[32];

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

SHOT_OUT ShotVS(SHOT_IN i)
{
    SHOT_OUT o;
    int k = (int)(i.Copy.x + 0.5);
    float4 kStart = vShotPoints[4 * k];
    float4 kEnd = vShotPoints[4 * k + 1];
    float4 kTimes = vShotPoints[4 * k + 2];
    float fAge = fTime - kTimes.w;
    float fFront = saturate(kTimes.x + kStart.w * fAge);
    float fBack = saturate((fAge - kTimes.y) * kEnd.w);
    float3 a = lerp(kStart.xyz, kEnd.xyz, fBack);
    float3 b = lerp(kStart.xyz, kEnd.xyz, fFront);
    float3 kSide = normalize(cross(kEnd.xyz - kStart.xyz, mInvView[3].xyz - kStart.xyz));
    float3 kWorld = lerp(a, b, i.Pos.y) + kSide * (i.Pos.x * kTimes.z);
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    o.Color = vShotPoints[4 * k + 3];
    o.UV = float2(i.Pos.x + 0.5, i.Pos.y);
    return o;
}

SHOT_OUT BillboardVS(SHOT_IN i)
{
    SHOT_OUT o;
    int k = (int)(i.Copy.x + 0.5);
    float4 p = vBillboardPoints[k];
    float3 kWorld = p.xyz + (mInvView[0].xyz * i.Pos.x + mInvView[1].xyz * i.Pos.y) * p.w;
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    o.Color = float4(1.0, 1.0, 1.0, 1.0);
    o.UV = float2(i.Pos.x + 0.5, 0.5 - i.Pos.y);
    return o;
}

float4 ShotPS(SHOT_OUT i) : COLOR0
{
    return tex2D(sBase, i.UV) * i.Color;
}

technique _Shot
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        VertexShader = compile vs_2_0 ShotVS();
        PixelShader = compile ps_2_0 ShotPS();
    }
}

technique _Billboard
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        VertexShader = compile vs_2_0 BillboardVS();
        PixelShader = compile ps_2_0 ShotPS();
    }
}
