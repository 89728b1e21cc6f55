// Downsample of the screen copy into the 256 x 256 target: a box filter of
// four taps one source texel apart.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float TRUE_OFF_WIDTH : GLOBAL;
float TRUE_OFF_HEIGHT : GLOBAL;
texture BaseMap : BASEMAP;
sampler2D ScreenSampler = sampler_state { Texture = <BaseMap>; MinFilter = Linear; MagFilter = Linear;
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
    float2 kStep = float2(1.0 / TRUE_OFF_WIDTH, 1.0 / TRUE_OFF_HEIGHT);
    float4 kSum = tex2D(ScreenSampler, UV + kStep * float2(-1, -1));
    kSum += tex2D(ScreenSampler, UV + kStep * float2(1, -1));
    kSum += tex2D(ScreenSampler, UV + kStep * float2(-1, 1));
    kSum += tex2D(ScreenSampler, UV + kStep * float2(1, 1));
    return kSum * 0.25;
}

technique PostDownsample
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
