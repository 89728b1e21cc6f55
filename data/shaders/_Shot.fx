// The batched shot effects. A batch holds its model's shape repeated once
// per instance; the first texture set of each copy holds its number (copy,
// 0), and the copy reads its instance's record from the per-instance arrays
// on the batch (float4 registers):
//   vTracePoints     2 per tracer: tail x, y, z, tail speed; head x, y, z,
//                    head speed (at the last rebuild; fTime seconds ago)
//   mFlashWorld      4 per flash: the three columns of its matrix, each with
//                    the frame count, the frame and 0 in w; its translation
//   vShotPoints      4 per beam: start, travel start rate; end, travel end
//                    rate; start fraction, lag, width, birth - rebuild time;
//                    colour
//   vBillboardPoints 1 per billboard: position x, y, z and size
// The shapes carry their own coordinates: a strip from y 0 (tail) to y 1
// (head) and x -0.5 .. 0.5 across; the flash from z 0 out to z 1; the
// billboard square x, y -0.5 .. 0.5.
float4x4 mViewProj : VIEWPROJECTION;
float4x4 mInvView : INVVIEW;
float fTime;
float fWidthScale;
float4 vTracePoints[128];
float4 mFlashWorld[128];
float4 vShotPoints[128];
float4 vBillboardPoints[32];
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

// Across the segment from a to b, facing the camera.
float3 ShotSide(float3 a, float3 b)
{
    float3 kAlong = b - a;
    float3 kSide = cross(kAlong, mInvView[3].xyz - a);
    float fLength = length(kSide);
    return fLength > 0.0001 ? kSide / fLength : mInvView[0].xyz;
}

SHOT_OUT TracerVS(SHOT_IN i)
{
    SHOT_OUT o;
    int k = (int)(i.Copy.x + 0.5);
    float4 kTail = vTracePoints[2 * k];
    float4 kHead = vTracePoints[2 * k + 1];
    float3 kDir = normalize(kHead.xyz - kTail.xyz);
    float3 a = kTail.xyz + kDir * kTail.w * fTime;
    float3 b = kHead.xyz + kDir * kHead.w * fTime;
    float3 kWorld = lerp(a, b, i.Pos.y) + ShotSide(a, b) * (i.Pos.x * 2.0 * fWidthScale);
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    o.Color = float4(1.0, 1.0, 1.0, 1.0);
    o.UV = float2(i.Pos.x + 0.5, 1.0 - i.Pos.y);
    return o;
}

SHOT_OUT MuzzleVS(SHOT_IN i)
{
    SHOT_OUT o;
    int k = (int)(i.Copy.x + 0.5);
    float4 c0 = mFlashWorld[4 * k];
    float4 c1 = mFlashWorld[4 * k + 1];
    float4 c2 = mFlashWorld[4 * k + 2];
    float4 t = mFlashWorld[4 * k + 3];
    float3 kWorld = c0.xyz * i.Pos.x + c1.xyz * i.Pos.y + c2.xyz * i.Pos.z + t.xyz;
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    o.Color = float4(1.0, 1.0, 1.0, 1.0);
    float fFrames = max(c0.w, 1.0);
    float fAcross = i.Pos.x + i.Pos.y + 0.5;
    o.UV = float2((fAcross + c1.w) / fFrames, 1.0 - i.Pos.z);
    return o;
}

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
    float3 kWorld = lerp(a, b, i.Pos.y) + ShotSide(kStart.xyz, kEnd.xyz) * (i.Pos.x * kTimes.z);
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

technique _Tracer
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        VertexShader = compile vs_2_0 TracerVS();
        PixelShader = compile ps_2_0 ShotPS();
    }
}

technique _Muzzle
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        VertexShader = compile vs_2_0 MuzzleVS();
        PixelShader = compile ps_2_0 ShotPS();
    }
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
