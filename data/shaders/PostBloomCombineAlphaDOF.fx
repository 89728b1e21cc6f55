// The blur amount into the scene's alpha: the depth image's red channel
// (0 near, 1 far) below the near focus and above the far focus.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
float fNearDOFFocus : GLOBAL;
float fFarDOFFocus : GLOBAL;
sampler2D DepthSampler = sampler_state { Texture = <BaseMap>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; };

struct VS_OUT { float4 Pos : POSITION; float2 UV : TEXCOORD0; };

VS_OUT VS(float4 Pos : POSITION, float2 UV : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.UV = UV;
    return o;
}

float4 PS(float2 UV : TEXCOORD0) : COLOR0
{
    float fDepth = tex2D(DepthSampler, UV).r;
    float fNear = saturate((fNearDOFFocus - fDepth) / max(fNearDOFFocus, 0.001));
    float fFar = saturate((fDepth - fFarDOFFocus) / max(1.0 - fFarDOFFocus, 0.001));
    return float4(0, 0, 0, max(fNear, fFar));
}

technique PostBloomCombineAlphaDOF
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        // The scene's colour stays: blended away, only the alpha is written.
        AlphaBlendEnable = true;
        SrcBlend = Zero;
        DestBlend = One;
        SeparateAlphaBlendEnable = true;
        SrcBlendAlpha = One;
        DestBlendAlpha = Zero;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
