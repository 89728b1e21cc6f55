// Terrain decals. A decal's vertex grid carries the grid position in texture
// set 0 (the base map's transform lays the decal's square over it) and its
// water mask in texture set 1 (v: 1 where the decal tints water). The vertex
// colour holds the terrain light in red and the fog of war's visibility in
// blue; fDecalFoWDarken scales how much unseen ground darkens the decal. The
// fog map is bound in stage 1. "_Shadow" variants take the sun's shadow
// factor from the light, "_Tint" ones tint the masked part like water; the
// selection material is unlit and only coloured.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
float4x4 mWorld : WORLD;
float4x4 mTexBase : TEXTRANSFORMBASE;
float4 cMaterialEmissive : MATERIALEMISSIVE;
float4 cMaterialDiffuse : MATERIALDIFFUSE;
float3 cSunColor : GLOBAL = { 1.0, 1.0, 1.0 };
float3 cAmbientLight : GLOBAL = { 0.4, 0.4, 0.4 };
float3 vSunDirection : GLOBAL = { 0.0, 0.0, 1.0 };
float fDecalFoWDarken : ATTRIBUTE = 1.0;
float4 cWaterTint : ATTRIBUTE = { 0.1, 0.3, 0.4, 1.0 };

texture tBase < string NTM = "base"; >;
sampler2D sBase = sampler_state
{
    Texture = <tBase>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

texture tFog < string NTM = "shader"; int NTMIndex = 1; >;
sampler2D sFog = sampler_state
{
    Texture = <tFog>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct DECAL_IN
{
    float3 Pos : POSITION;
    float3 Normal : NORMAL;
    float4 Color : COLOR0;
    float2 UV0 : TEXCOORD0;
    float2 UV1 : TEXCOORD1;
};

struct DECAL_OUT
{
    float4 Pos : POSITION;
    float2 UV : TEXCOORD0;
    float3 Light : TEXCOORD1;
    float2 Mask : TEXCOORD2;
};

DECAL_OUT DecalVS(DECAL_IN i, uniform bool bLit, uniform bool bShadow)
{
    DECAL_OUT o;
    o.Pos = mul(float4(i.Pos, 1.0), mWorldViewProj);
    o.UV = mul(float4(i.UV0, 0.0, 1.0), mTexBase).xy;
    float3 n = normalize(mul(i.Normal, (float3x3)mWorld));
    float light = bShadow ? i.Color.r : 1.0;
    float3 lit = cAmbientLight + cSunColor * (saturate(dot(n, vSunDirection)) * light);
    o.Light = bLit ? lit : float3(1.0, 1.0, 1.0);
    float seen = lerp(1.0, i.Color.b, saturate(fDecalFoWDarken));
    o.Light *= seen;
    o.Mask = float2(i.UV1.y, seen);
    return o;
}

float4 DecalPS(DECAL_OUT i, uniform bool bLit, uniform bool bTint) : COLOR0
{
    float4 base = tex2D(sBase, i.UV);
    float3 rgb = bLit ? base.rgb * cMaterialDiffuse.rgb * i.Light : cMaterialEmissive.rgb * i.Light;
    if (bTint)
        rgb = lerp(rgb, cWaterTint.rgb, i.Mask.x * cWaterTint.a);
    return float4(rgb, base.a * cMaterialDiffuse.a);
}

#define DECAL_PASS(lit, shadow, tint)                    \
    pass P0                                              \
    {                                                    \
        ZEnable = true;                                  \
        ZWriteEnable = false;                            \
        ZFunc = LessEqual;                               \
        AlphaBlendEnable = true;                         \
        SrcBlend = SrcAlpha;                             \
        DestBlend = InvSrcAlpha;                         \
        VertexShader = compile vs_2_0 DecalVS(lit, shadow); \
        PixelShader = compile ps_2_0 DecalPS(lit, tint);   \
    }

technique _Decal < string shadername = "_Decal"; int implementation = 0; >
{
    DECAL_PASS(true, false, false)
}

technique _Decal_Shadow < string shadername = "_Decal_Shadow"; int implementation = 0; >
{
    DECAL_PASS(true, true, false)
}

technique _Decal_Tint < string shadername = "_Decal_Tint"; int implementation = 0; >
{
    DECAL_PASS(true, false, true)
}

technique _Decal_Shadow_Tint < string shadername = "_Decal_Shadow_Tint"; int implementation = 0; >
{
    DECAL_PASS(true, true, true)
}

technique _Decal_Selection < string shadername = "_Decal_Selection"; int implementation = 0; >
{
    DECAL_PASS(false, false, false)
}
