// Health bars: each quad of a bar mesh is one bar. A vertex holds its
// corner (x, y) and in z the first register of its bar: register r holds the
// offset and the first size, r + 1 the position and the second size, r + 2
// the colour. The corner stands at position + right x (offset x + x x first
// size) + up x (offset y + y x second size), with the camera's right and up
// (the first two rows of the inverse view).
float4x4 mViewProj : VIEWPROJECTION;
float4x4 mInvView : INVVIEW;
float4 vBarsPoints[126];

texture tBase < string NTM = "base"; >;
sampler2D sBase = sampler_state
{
    Texture = <tBase>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct BARS_IN
{
    float3 Pos : POSITION;
};

struct BARS_OUT
{
    float4 Pos : POSITION;
    float4 Color : COLOR0;
    float2 UV : TEXCOORD0;
};

BARS_OUT BarsVS(BARS_IN i)
{
    BARS_OUT o;
    int r = (int)(i.Pos.z + 0.5);
    float4 kOffset = vBarsPoints[r];
    float4 kPosition = vBarsPoints[r + 1];
    float3 kRight = mInvView[0].xyz;
    float3 kUp = mInvView[1].xyz;
    float3 kWorld = kPosition.xyz + kRight * (kOffset.x + i.Pos.x * kOffset.w) + kUp * (kOffset.y + i.Pos.y * kPosition.w);
    o.Pos = mul(float4(kWorld, 1.0), mViewProj);
    o.Color = vBarsPoints[r + 2];
    o.UV = float2(i.Pos.x, 1.0 - i.Pos.y);
    return o;
}

float4 BarsPS(BARS_OUT i) : COLOR0
{
    return tex2D(sBase, i.UV) * i.Color;
}

technique _Bars
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 BarsVS();
        PixelShader = compile ps_2_0 BarsPS();
    }
}
