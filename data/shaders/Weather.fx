// The weather: "Snow" draws the flakes as the renderer's camera-facing
// particle quads with the flake texture; "Rain" draws the raindrop streaks
// (model z 0 at the drop's head to 60 at its tail) fading towards the tail;
// "WeatherPlane" draws a wind plane's quad with its scrolled texture in the
// vertex colours' tint.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
float4x4 mTexTransform : TEXTRANSFORMBASE;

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

struct WEATHER_IN
{
    float3 Pos : POSITION;
    float4 Color : COLOR0;
    float2 UV : TEXCOORD0;
};

struct WEATHER_OUT
{
    float4 Pos : POSITION;
    float4 Color : COLOR0;
    float2 UV : TEXCOORD0;
};

WEATHER_OUT SnowVS(WEATHER_IN i)
{
    WEATHER_OUT o;
    o.Pos = mul(float4(i.Pos, 1.0), mWorldViewProj);
    o.Color = i.Color;
    o.UV = i.UV;
    return o;
}

float4 SnowPS(WEATHER_OUT i) : COLOR0
{
    return tex2D(sBase, i.UV) * i.Color;
}

struct RAIN_IN
{
    float3 Pos : POSITION;
};

WEATHER_OUT RainVS(RAIN_IN i)
{
    WEATHER_OUT o;
    o.Pos = mul(float4(i.Pos, 1.0), mWorldViewProj);
    float fTail = saturate(i.Pos.z / 60.0);
    o.Color = float4(0.75, 0.8, 0.9, 0.45 * (1.0 - fTail));
    o.UV = float2(0.0, fTail);
    return o;
}

float4 RainPS(WEATHER_OUT i) : COLOR0
{
    return i.Color;
}

WEATHER_OUT PlaneVS(WEATHER_IN i)
{
    WEATHER_OUT o;
    o.Pos = mul(float4(i.Pos, 1.0), mWorldViewProj);
    o.Color = i.Color;
    o.UV = mul(float3(i.UV, 1.0), (float3x3)mTexTransform).xy;
    return o;
}

technique Snow
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 SnowVS();
        PixelShader = compile ps_2_0 SnowPS();
    }
}

technique Rain
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 RainVS();
        PixelShader = compile ps_2_0 RainPS();
    }
}

technique WeatherPlane
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 PlaneVS();
        PixelShader = compile ps_2_0 SnowPS();
    }
}
