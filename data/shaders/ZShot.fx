// The depth pass of the main view: every technique writes the distance
// from the camera over the far plane (0 at the eye, 1 at the far plane)
// into all colour channels. The alpha-tested forms ("ZShotAlphaTest",
// "ZShotAlphaBlend", "ZShotLeaves") discard pixels whose base-map alpha is
// below one half.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
float4x4 mWorld : WORLD;

float3 vWorldCamera : GLOBAL = { 0.0, 0.0, 0.0 };
float fFarPlane : GLOBAL = 15000.0;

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

struct ZSHOT_IN
{
    float3 Pos : POSITION;
    float2 UV0 : TEXCOORD0;
};

struct ZSHOT_OUT
{
    float4 Pos : POSITION;
    float2 UV0 : TEXCOORD0;
    float Depth : TEXCOORD1;
};

ZSHOT_OUT ZShotVS(ZSHOT_IN i)
{
    ZSHOT_OUT o;
    o.Pos = mul(float4(i.Pos, 1.0), mWorldViewProj);
    float3 world = mul(float4(i.Pos, 1.0), mWorld).xyz;
    o.Depth = length(world - vWorldCamera) / fFarPlane;
    o.UV0 = i.UV0;
    return o;
}

float4 ZShotPS(ZSHOT_OUT i, uniform bool bAlphaTest) : COLOR0
{
    if (bAlphaTest)
        clip(tex2D(sBase, i.UV0).a - 0.5);
    float d = saturate(i.Depth);
    return float4(d, d, d, 1.0);
}

technique ZShot
<
    string shadername = "ZShot";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 ZShotVS();
        PixelShader = compile ps_3_0 ZShotPS(false);
    }
}

technique ZShotAlphaTest
<
    string shadername = "ZShotAlphaTest";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 ZShotVS();
        PixelShader = compile ps_3_0 ZShotPS(true);
    }
}

technique ZShotAlphaBlend
<
    string shadername = "ZShotAlphaBlend";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 ZShotVS();
        PixelShader = compile ps_3_0 ZShotPS(true);
    }
}

technique ZShotLeaves
<
    string shadername = "ZShotLeaves";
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
        VertexShader = compile vs_3_0 ZShotVS();
        PixelShader = compile ps_3_0 ZShotPS(true);
    }
}

technique ZShotTrunk
<
    string shadername = "ZShotTrunk";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 ZShotVS();
        PixelShader = compile ps_3_0 ZShotPS(false);
    }
}

technique ZShotSkin
<
    string shadername = "ZShotSkin";
    int implementation = 0;
>
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 ZShotVS();
        PixelShader = compile ps_3_0 ZShotPS(false);
    }
}
