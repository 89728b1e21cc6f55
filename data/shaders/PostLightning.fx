// The lightning flash: the scene brightened by the flash's intensity
// through its phase (0 to 1, brightest in the middle).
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
    float fFlash = g_Lightning * sin(saturate(g_LightningPhase) * 3.14159265);
    return float4(saturate(c.rgb * (1.0 + fFlash)), c.a);
}

technique PostLightning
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
