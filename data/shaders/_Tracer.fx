// Tracers: "vTracePoints", 2 registers per tracer: tail x, y, z, tail
// speed; head x, y, z, head speed, as at the last rebuild, "fTime" seconds
// ago. The shape is a strip from the tail (y 0) to the head (y 1), x -0.5
// .. 0.5 across, widened by 2 x "fWidthScale" facing the camera.
// The copies of a batch: the batch holds its model's shape once per
// instance, the first texture set of each copy holds its number (copy, 0),
// and the copy reads its record from the batch's per-instance array
// (float4 registers). The arrays of all the shot effects do not fit one
// file's 256 registers, so each file holds the techniques that share one.
float4x4 mViewProj : VIEWPROJECTION;
float4x4 mInvView : INVVIEW;
// Each scalar starts a register of its own: the array lies between them.
float fTime;
float4 vTracePoints[128];
float fWidthScale;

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

SHOT_OUT TracerVS(SHOT_IN i)
{
    SHOT_OUT o;
    int k = (int)(i.Copy.x + 0.5);
    float4 kTail = vTracePoints[2 * k];
    float4 kHead = vTracePoints[2 * k + 1];
    float3 kDir = normalize(kHead.xyz - kTail.xyz);
    float3 a = kTail.xyz + kDir * kTail.w * fTime;
    float3 b = kHead.xyz + kDir * kHead.w * fTime;
    // Across the segment, facing the camera (the inverse view's last row).
    float3 kSide = normalize(cross(b - a, mInvView[3].xyz - a));
    float3 kWorld = lerp(a, b, i.Pos.y) + kSide * (i.Pos.x * 2.0 * fWidthScale);
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    o.Color = float4(1.0, 1.0, 1.0, 1.0);
    o.UV = float2(i.Pos.x + 0.5, 1.0 - i.Pos.y);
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
