// The shadow pass: casters drawn into the shadow map as the sun sees them,
// through the combined light view, projection and trapezoid transform
// ("mShadowCombinedTrans"). Each caster's depth is pushed away from the
// light by "fShadowsZOffset" (in clip units), so that a surface does not
// shadow itself. The colour target is not read; the forms that test alpha
// ("AlphaShadows1", "AlphaShadowsTest", "AlphaShadowsLeaves") discard
// pixels whose base-map alpha is below one half.
float4x4 mWorld : WORLD;
float4x4 mShadowCombinedTrans : GLOBAL;
float fShadowsZOffset : GLOBAL = 0.0001;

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

struct CASTER_IN
{
    float3 Pos : POSITION;
    float2 UV0 : TEXCOORD0;
};

struct CASTER_OUT
{
    float4 Pos : POSITION;
    float2 UV0 : TEXCOORD0;
};

CASTER_OUT CasterVS(CASTER_IN i)
{
    CASTER_OUT o;
    float4 world = mul(float4(i.Pos, 1.0), mWorld);
    o.Pos = mul(world, mShadowCombinedTrans);
    o.Pos.z += fShadowsZOffset * o.Pos.w;
    o.UV0 = i.UV0;
    return o;
}

float4 CasterPS(CASTER_OUT i, uniform bool bAlphaTest) : COLOR0
{
    if (bAlphaTest)
        clip(tex2D(sBase, i.UV0).a - 0.5);
    return float4(0.0, 0.0, 0.0, 1.0);
}

technique AlphaShadows
<
    string shadername = "AlphaShadows";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 CasterVS();
        PixelShader = compile ps_3_0 CasterPS(false);
    }
}

technique AlphaShadows1
<
    string shadername = "AlphaShadows1";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 CasterVS();
        PixelShader = compile ps_3_0 CasterPS(true);
    }
}

technique AlphaShadowsCliffs
<
    string shadername = "AlphaShadowsCliffs";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 CasterVS();
        PixelShader = compile ps_3_0 CasterPS(false);
    }
}

technique AlphaShadowsSkin
<
    string shadername = "AlphaShadowsSkin";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 CasterVS();
        PixelShader = compile ps_3_0 CasterPS(false);
    }
}

technique AlphaShadowsTest
<
    string shadername = "AlphaShadowsTest";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 CasterVS();
        PixelShader = compile ps_3_0 CasterPS(true);
    }
}

technique AlphaShadowsLeaves
<
    string shadername = "AlphaShadowsLeaves";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 CasterVS();
        PixelShader = compile ps_3_0 CasterPS(true);
    }
}

technique AlphaShadowsTrunk
<
    string shadername = "AlphaShadowsTrunk";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 CasterVS();
        PixelShader = compile ps_3_0 CasterPS(false);
    }
}
