// Terrain splats and cliff faces, and the patch outline.
//
// A splat draws its material's base map lit by the vertex light (colour red,
// the baked lighting byte / 255) and the sun: ambient + sun x max(0, n . l).
// Its opacity is the colour's alpha, times the shown opacity of texture set 1
// (v) on base vertices (u = 1). The "_Tint" forms shade ground under water
// towards the basin's tint with depth; the "_Shadows" forms darken the sun
// part where the shadow map (shader map 1) holds a nearer caster.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
float4x4 mWorld : WORLD;

float3 cSunColor : GLOBAL = { 0.6, 0.6, 0.6 };
float3 cAmbientLight : GLOBAL = { 0.4, 0.4, 0.4 };
float3 vSunDirection : GLOBAL = { 0.0, 0.0, 1.0 };
float4x4 mShadowCombinedTrans : GLOBAL;
float fShadowsZOffset : GLOBAL = 0.002;

float4 cWaterTint : ATTRIBUTE = { 0.1, 0.3, 0.4, 1.0 };
float fWaterLevel : ATTRIBUTE = -100000.0;
float fTintDepth : ATTRIBUTE = 300.0;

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
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct TERRAIN_IN
{
    float3 Pos : POSITION;
    float3 Normal : NORMAL;
    float4 Color : COLOR0;
    float2 UV0 : TEXCOORD0;
    float2 UV1 : TEXCOORD1;
};

struct TERRAIN_OUT
{
    float4 Pos : POSITION;
    float2 UV : TEXCOORD0;
    float3 Sun : TEXCOORD1;
    float3 Ambient : TEXCOORD2;
    float4 World : TEXCOORD3;
    float4 Shadow : TEXCOORD4;
    float Alpha : TEXCOORD5;
};

TERRAIN_OUT TerrainVS(TERRAIN_IN i, uniform bool bShadows)
{
    TERRAIN_OUT o;
    float4 world = mul(float4(i.Pos, 1.0), mWorld);
    o.Pos = mul(float4(i.Pos, 1.0), mWorldViewProj);
    o.UV = i.UV0;
    float3 n = normalize(mul(i.Normal, (float3x3)mWorld));
    float light = i.Color.r;
    o.Sun = cSunColor * (saturate(dot(n, vSunDirection)) * light);
    o.Ambient = cAmbientLight * light;
    o.World = world;
    o.Shadow = bShadows ? mul(world, mShadowCombinedTrans) : float4(0.0, 0.0, 0.0, 1.0);
    o.Alpha = i.Color.a * lerp(1.0, i.UV1.y, saturate(i.UV1.x));
    return o;
}

float4 TerrainPS(TERRAIN_OUT i, uniform bool bTint, uniform bool bShadows) : COLOR0
{
    float4 base = tex2D(sBase, i.UV);
    float lit = 1.0;
    if (bShadows)
    {
        float3 p = i.Shadow.xyz / i.Shadow.w;
        float stored = tex2D(sShadow, float2(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y)).r;
        lit = (p.z - fShadowsZOffset <= stored) ? 1.0 : 0.0;
    }
    float3 rgb = base.rgb * (i.Ambient + i.Sun * lit);
    if (bTint)
    {
        float depth = saturate((fWaterLevel - i.World.z) / max(fTintDepth, 1.0));
        rgb = lerp(rgb, cWaterTint.rgb, depth * cWaterTint.a);
    }
    return float4(rgb, i.Alpha);
}

float4 OutlineVS(float3 Pos : POSITION) : POSITION
{
    return mul(float4(Pos, 1.0), mWorldViewProj);
}

float4 OutlinePS() : COLOR0
{
    return float4(0.0, 0.0, 0.0, 0.0);
}

technique Terrain
<
    string shadername = "_Terrain";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 TerrainVS(false);
        PixelShader = compile ps_3_0 TerrainPS(false, false);
    }
}

technique TerrainTint
<
    string shadername = "_Terrain_Tint";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 TerrainVS(false);
        PixelShader = compile ps_3_0 TerrainPS(true, false);
    }
}

technique TerrainShadows
<
    string shadername = "_Terrain_Shadows";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 TerrainVS(true);
        PixelShader = compile ps_3_0 TerrainPS(false, true);
    }
}

technique TerrainTintShadows
<
    string shadername = "_Terrain_Tint_Shadows";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 TerrainVS(true);
        PixelShader = compile ps_3_0 TerrainPS(true, true);
    }
}

// Depth only: the patch outline fills the depth buffer under the splats.
technique MiscOutline
<
    string shadername = "_Misc_Outline";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        ColorWriteEnable = 0;
        VertexShader = compile vs_3_0 OutlineVS();
        PixelShader = compile ps_3_0 OutlinePS();
    }
}
