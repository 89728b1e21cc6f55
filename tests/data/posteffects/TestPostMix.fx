// Test post effect: each pixel the mean of itself and its right neighbour
// (the last column clamped), opaque.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float TRUE_OFF_WIDTH : GLOBAL;
texture BaseMap : BASEMAP;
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
    float3 kHere = tex2D(InputSampler, UV).rgb;
    float3 kRight = tex2D(InputSampler, UV + float2(1.0 / TRUE_OFF_WIDTH, 0.0)).rgb;
    return float4(0.5 * (kHere + kRight), 1.0);
}

technique TestPostMix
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
