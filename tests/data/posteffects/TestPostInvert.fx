// Test post effect: the complement of the input's colour, opaque.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP < string NTM = "base"; >;
sampler2D InputSampler = sampler_state { Texture = <BaseMap>; MinFilter = Point; MagFilter = Point; MipFilter = None;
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
    return float4(1.0 - tex2D(InputSampler, UV).rgb, 1.0);
}

technique TestPostInvert
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
