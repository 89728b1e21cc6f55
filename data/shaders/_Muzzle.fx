// Muzzle flashes: "mFlashWorld", 4 registers per flash: the three columns
// of its matrix, each with (frame count, frame, 0) in w, then its
// translation. The shape reaches from the muzzle (z 0) out to z 1; the
// texture holds the frames side by side.
// The copies of a batch: the batch holds its model's shape once per
// instance, the first texture set of each copy holds its number (copy, 0),
// and the copy reads its record from the batch's per-instance array
// (float4 registers). The arrays of all the shot effects do not fit one
// file's 256 registers, so each file holds the techniques that share one.
float4x4 mViewProj : VIEWPROJECTION;
float4 mFlashWorld[128];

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

float4 ShotPS(SHOT_OUT i) : COLOR0
{
    return tex2D(sBase, i.UV) * i.Color;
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
