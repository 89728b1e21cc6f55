// Static flora batches and trails. The batches hold world positions, so the
// view-projection alone places them; their vertex colours carry what the
// batcher baked in:
//   grass and detail objects ("_Detail", "_Detail_AlphaTest"): the terrain
//   light in rgb, the height in the object (0 foot, 1 top) in alpha;
//   bushes, trunks and leaves: red the height squared, green the object's
//   own wind phase (0 to 1);
//   ground fog: the terrain normal in rgb, the height in alpha, the terrain
//   light in the second texture set's v.
// The wind bends a vertex by its height: tops sway, feet stay. "_Emittance"
// variants light by the baked light (no sun term), "_Shadows" ones darken by
// the shadow map in stage 1.
// Trails ("_Trail"): the strip holds two vertices per point slot (texture
// set 0: slot, side 0 or 1); "vTrailPoints" gives each slot's point and its
// colour-key position, "cColors" the keys' colours, the width grows from
// "fWidth" at the newest point to "fMaxWidth" at the oldest of "fPoints".
float4x4 mViewProj : VIEWPROJECTION;
float4x4 mInvView : INVVIEW;
float fTime : GLOBAL = 0.0;
float3 vWindDirection : GLOBAL = { 1.0, 0.0, 0.0 };
float fWindPower : GLOBAL = 8.0;
float3 cSunColor : GLOBAL = { 1.0, 1.0, 1.0 };
float3 cAmbientLight : GLOBAL = { 0.4, 0.4, 0.4 };
float3 vSunDirection : GLOBAL = { 0.0, 0.0, 1.0 };
float4 cMaterialDiffuse : MATERIALDIFFUSE;

float fWidth : ATTRIBUTE = 50.0;
float fMaxWidth : ATTRIBUTE = 100.0;
float fPoints : ATTRIBUTE = 0.0;
float4 vTrailPoints[64];
float4 cColors[8];

texture tBase < string NTM = "base"; >;
sampler2D sBase = sampler_state
{
    Texture = <tBase>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

texture tShadow < string NTM = "shader"; int NTMIndex = 1; >;
sampler2D sShadow = sampler_state
{
    Texture = <tShadow>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct FLORA_IN
{
    float3 Pos : POSITION;
    float3 Normal : NORMAL;
    float4 Color : COLOR0;
    float2 UV0 : TEXCOORD0;
    float2 UV1 : TEXCOORD1;
};

struct FLORA_OUT
{
    float4 Pos : POSITION;
    float2 UV : TEXCOORD0;
    float3 Light : TEXCOORD1;
    float2 Shadow : TEXCOORD2;
};

float3 Sway(float3 kPos, float fBend, float fPhase)
{
    float s = sin(fTime * 2.0 + fPhase * 6.2831853);
    return kPos + vWindDirection * (s * fBend * fWindPower);
}

float3 SunLight(float3 n)
{
    return cAmbientLight + cSunColor * saturate(dot(normalize(n), vSunDirection));
}

// Grass, detail objects and ground fog (which shares their names): the
// baked light; fog, whose colour is a normal, keeps its light in the
// second set.
FLORA_OUT DetailVS(FLORA_IN i)
{
    FLORA_OUT o;
    float3 p = Sway(i.Pos, i.Color.a, 0.0);
    o.Pos = mul(float4(p, 1.0), mViewProj);
    o.UV = i.UV0;
    o.Light = i.UV1.y < 1.0 ? SunLight(i.Color.rgb) * i.UV1.y : i.Color.rgb;
    o.Shadow = p.xy / 16384.0;
    return o;
}

// Bushes, trunks and leaves: red is the bend, green the phase.
FLORA_OUT TreeVS(FLORA_IN i, uniform float fStiffness)
{
    FLORA_OUT o;
    float3 p = Sway(i.Pos, i.Color.r * fStiffness, i.Color.g);
    o.Pos = mul(float4(p, 1.0), mViewProj);
    o.UV = i.UV0;
    o.Light = SunLight(i.Normal);
    o.Shadow = p.xy / 16384.0;
    return o;
}

float4 FloraPS(FLORA_OUT i, uniform bool bShadows, uniform bool bAlphaTest) : COLOR0
{
    float4 base = tex2D(sBase, i.UV);
    float shade = bShadows ? tex2D(sShadow, i.Shadow).r : 1.0;
    float alpha = base.a * cMaterialDiffuse.a;
    if (bAlphaTest)
        clip(alpha - 0.5);
    return float4(base.rgb * cMaterialDiffuse.rgb * i.Light * shade, alpha);
}

#define FLORA_PASS(vs, shadows, alphatest)                    \
    pass P0                                                   \
    {                                                         \
        ZEnable = true;                                       \
        ZWriteEnable = true;                                  \
        CullMode = None;                                      \
        AlphaBlendEnable = false;                             \
        VertexShader = compile vs_2_0 vs;                     \
        PixelShader = compile ps_2_0 FloraPS(shadows, alphatest); \
    }

technique _Detail_Emittance < string shadername = "_Detail_Emittance"; int implementation = 0; >
{
    FLORA_PASS(DetailVS(), false, false)
}

technique _Detail_Emittance_Shadows < string shadername = "_Detail_Emittance_Shadows"; int implementation = 0; >
{
    FLORA_PASS(DetailVS(), true, false)
}

technique _Detail_AlphaTest_Emittance < string shadername = "_Detail_AlphaTest_Emittance"; int implementation = 0; >
{
    FLORA_PASS(DetailVS(), false, true)
}

technique _Detail_AlphaTest_Emittance_Shadows
    < string shadername = "_Detail_AlphaTest_Emittance_Shadows"; int implementation = 0; >
{
    FLORA_PASS(DetailVS(), true, true)
}

technique _Flora_Trunk < string shadername = "_Flora_Trunk"; int implementation = 0; >
{
    FLORA_PASS(TreeVS(0.25), false, false)
}

technique _Flora_Trunk_Shadows < string shadername = "_Flora_Trunk_Shadows"; int implementation = 0; >
{
    FLORA_PASS(TreeVS(0.25), true, false)
}

technique _Flora_Leaves < string shadername = "_Flora_Leaves"; int implementation = 0; >
{
    FLORA_PASS(TreeVS(1.0), false, true)
}

technique _Flora_Leaves_Shadows < string shadername = "_Flora_Leaves_Shadows"; int implementation = 0; >
{
    FLORA_PASS(TreeVS(1.0), true, true)
}

technique _Flora_Bush < string shadername = "_Flora_Bush"; int implementation = 0; >
{
    FLORA_PASS(TreeVS(0.6), false, true)
}

technique _Flora_Bush_Shadows < string shadername = "_Flora_Bush_Shadows"; int implementation = 0; >
{
    FLORA_PASS(TreeVS(0.6), true, true)
}

struct TRAIL_IN
{
    float3 Pos : POSITION;
    float2 Slot : TEXCOORD0;
};

struct TRAIL_OUT
{
    float4 Pos : POSITION;
    float4 Color : COLOR0;
    float2 UV : TEXCOORD0;
};

TRAIL_OUT TrailVS(TRAIL_IN i)
{
    TRAIL_OUT o;
    int k = (int)(i.Slot.x + 0.5);
    float4 kPoint = vTrailPoints[k];
    float4 kNext = vTrailPoints[min(k + 1, 63)];
    float3 kDir = kNext.xyz - kPoint.xyz;
    if (dot(kDir, kDir) < 0.0001)
        kDir = kPoint.xyz - vTrailPoints[max(k - 1, 0)].xyz;
    float3 kSide = normalize(cross(kDir, mInvView[3].xyz - kPoint.xyz));
    // The newest point is the last recorded one.
    float fAge = fPoints > 1.0 ? saturate(1.0 - (float)k / (fPoints - 1.0)) : 0.0;
    float fHalf = 0.5 * lerp(fWidth, fMaxWidth, fAge);
    float3 kWorld = kPoint.xyz + kSide * (i.Pos.y * fHalf);
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    int iKey = (int)kPoint.w;
    float fPart = kPoint.w - (float)iKey;
    o.Color = lerp(cColors[iKey], cColors[min(iKey + 1, 7)], fPart);
    o.UV = float2(i.Slot.x, i.Slot.y);
    return o;
}

float4 TrailPS(TRAIL_OUT i) : COLOR0
{
    return tex2D(sBase, i.UV) * i.Color;
}

technique _Trail < string shadername = "_Trail"; int implementation = 0; >
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 TrailVS();
        PixelShader = compile ps_2_0 TrailPS();
    }
}
