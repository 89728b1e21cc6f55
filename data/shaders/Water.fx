// Water surfaces of the map's basins.
//
// The surface shape's streams: position at the water level; the normal
// stream holds the direction toward the shore (x, y) and the water depth
// (z); colour = (coverage, foam weight, crest weight, 1); texture set 0 =
// (shore value, shore index). The normal stream is declared as three
// floats ("Sizes"), so the depth arrives in world units, not packed into
// unit range.
//
// The surface colour is "cWaterSurface". Foam (the base map) shows by the
// colour's second channel. The reflecting techniques ("Water", "Sea") mix
// in the planar reflection (shader map 3) by its alpha, looked up at the
// pixel's screen position moved by the normal map (the bump map). The
// opacity grows with depth up to "fTintDepth" and follows the coverage.
// The "_Shadows" forms darken the lit part where the shadow map (shader
// map 5) holds a nearer caster.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
float4x4 mWorld : WORLD;

float3 cSunColor : GLOBAL = { 0.6, 0.6, 0.6 };
float3 cAmbientLight : GLOBAL = { 0.4, 0.4, 0.4 };
float4x4 mShadowCombinedTrans : GLOBAL;
float fShadowsZOffset : GLOBAL = 0.002;

float4 cWaterSurface : ATTRIBUTE = { 0.2, 0.4, 0.5, 1.0 };
float fTintDepth : ATTRIBUTE = 300.0;

texture tFoam < string NTM = "base"; >;
sampler2D sFoam = sampler_state
{
    Texture = <tFoam>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

texture tNormals < string NTM = "bump"; >;
sampler2D sNormals = sampler_state
{
    Texture = <tNormals>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

texture tReflection < string NTM = "shader"; int NTMIndex = 3; >;
sampler2D sReflection = sampler_state
{
    Texture = <tReflection>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

texture tShadow < string NTM = "shader"; int NTMIndex = 5; >;
sampler2D sShadow = sampler_state
{
    Texture = <tShadow>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct WATER_IN
{
    float3 Pos : POSITION;
    float3 Shore : NORMAL;
    float4 Color : COLOR0;
    float2 UV0 : TEXCOORD0;
};

struct WATER_OUT
{
    float4 Pos : POSITION;
    float2 Surface : TEXCOORD0;
    float4 Screen : TEXCOORD1;
    float4 Weights : TEXCOORD2;
    float4 Shadow : TEXCOORD3;
};

WATER_OUT WaterVS(WATER_IN i, uniform float fTiling, uniform bool bShadows)
{
    WATER_OUT o;
    float4 world = mul(float4(i.Pos, 1.0), mWorld);
    o.Pos = mul(float4(i.Pos, 1.0), mWorldViewProj);
    o.Surface = world.xy / fTiling;
    o.Screen = o.Pos;
    o.Weights = float4(i.Color.r, i.Color.g, i.Color.b, i.Shore.z);
    o.Shadow = bShadows ? mul(world, mShadowCombinedTrans) : float4(0.0, 0.0, 0.0, 1.0);
    return o;
}

float4 WaterPS(WATER_OUT i, uniform bool bReflect, uniform bool bShadows, uniform float fFoamScale) : COLOR0
{
    float3 rgb = cWaterSurface.rgb;
    float3 bump = tex2D(sNormals, i.Surface).rgb * 2.0 - 1.0;
    if (bReflect)
    {
        float2 screen = i.Screen.xy / i.Screen.w;
        float2 uv = float2(0.5 + 0.5 * screen.x, 0.5 - 0.5 * screen.y) + bump.xy * 0.02;
        float4 reflection = tex2D(sReflection, uv);
        rgb = lerp(rgb, reflection.rgb, reflection.a * 0.5);
    }
    float4 foam = tex2D(sFoam, i.Surface * fFoamScale);
    rgb = lerp(rgb, foam.rgb, saturate(i.Weights.y * foam.r));
    if (bShadows)
    {
        float3 p = i.Shadow.xyz / i.Shadow.w;
        float stored = tex2D(sShadow, float2(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y)).r;
        float lit = (p.z - fShadowsZOffset <= stored) ? 1.0 : 0.6;
        rgb = rgb * lit;
    }
    float alpha = lerp(0.5, 1.0, saturate(i.Weights.w / max(fTintDepth, 1.0))) * i.Weights.x;
    return float4(rgb, alpha);
}

// Ice: the surface colour brightened by the normal map's relief, no foam.
float4 IcePS(WATER_OUT i, uniform bool bShadows) : COLOR0
{
    float3 bump = tex2D(sNormals, i.Surface).rgb * 2.0 - 1.0;
    float3 rgb = cWaterSurface.rgb * (0.9 + 0.1 * bump.z);
    if (bShadows)
    {
        float3 p = i.Shadow.xyz / i.Shadow.w;
        float stored = tex2D(sShadow, float2(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y)).r;
        rgb = rgb * ((p.z - fShadowsZOffset <= stored) ? 1.0 : 0.6);
    }
    return float4(rgb, i.Weights.x);
}

technique Water
<
    string shadername = "Water";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, false);
        PixelShader = compile ps_3_0 WaterPS(true, false, 1.0);
    }
}

technique WaterShadows
<
    string shadername = "Water_Shadows";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, true);
        PixelShader = compile ps_3_0 WaterPS(true, true, 1.0);
    }
}

technique WaterNoRef
<
    string shadername = "WaterNoRef";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, false);
        PixelShader = compile ps_3_0 WaterPS(false, false, 1.0);
    }
}

technique WaterNoRefShadows
<
    string shadername = "WaterNoRef_Shadows";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, true);
        PixelShader = compile ps_3_0 WaterPS(false, true, 1.0);
    }
}

technique SimpleWater
<
    string shadername = "SimpleWater";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, false);
        PixelShader = compile ps_3_0 WaterPS(false, false, 1.0);
    }
}

technique SimpleWaterShadows
<
    string shadername = "SimpleWater_Shadows";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, true);
        PixelShader = compile ps_3_0 WaterPS(false, true, 1.0);
    }
}

technique Sea
<
    string shadername = "Sea";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(3000.0, false);
        PixelShader = compile ps_3_0 WaterPS(true, false, 2.0);
    }
}

technique SeaShadows
<
    string shadername = "Sea_Shadows";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(3000.0, true);
        PixelShader = compile ps_3_0 WaterPS(true, true, 2.0);
    }
}

technique Ice
<
    string shadername = "Ice";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, false);
        PixelShader = compile ps_3_0 IcePS(false);
    }
}

technique IceShadows
<
    string shadername = "Ice_Shadows";
    int implementation = 0;
    string Sizes = "NORMAL=3";
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, true);
        PixelShader = compile ps_3_0 IcePS(true);
    }
}

// The water masks of the batched water bucket, drawn before the surfaces:
// the basin's coverage into the alpha channel only, no depth written.
float4 WaterMaskPS(WATER_OUT i) : COLOR0
{
    return float4(0.0, 0.0, 0.0, i.Weights.x);
}

technique WaterMask
<
    string shadername = "WaterMask";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        ColorWriteEnable = Alpha;
        VertexShader = compile vs_3_0 WaterVS(1200.0, false);
        PixelShader = compile ps_3_0 WaterMaskPS();
    }
}

technique WaterMaskWaves
<
    string shadername = "WaterMaskWaves";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        ColorWriteEnable = Alpha;
        VertexShader = compile vs_3_0 WaterVS(3000.0, false);
        PixelShader = compile ps_3_0 WaterMaskPS();
    }
}
