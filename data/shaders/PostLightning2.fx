// The second lightning flash: the scene washed towards a cold white by the
// flash's intensity through its phase.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
float g_Lightning : GLOBAL;
float g_LightningPhase : GLOBAL;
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
    float4 c = tex2D(InputSampler, UV);
    float fFlash = saturate(g_Lightning * 0.5 * sin(saturate(g_LightningPhase) * 3.14159265));
    return float4(lerp(c.rgb, float3(0.85, 0.9, 1.0), fFlash), c.a);
}

technique PostLightning2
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
