// Test texture generator: red and green from the quad's x and y (-1 to 1
// as 0 to 1), blue from its z (the slice of a volume), opaque.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;

struct VS_OUT { float4 Pos : POSITION; float3 Where : TEXCOORD0; };

VS_OUT VS(float4 Pos : POSITION)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    o.Where = Pos.xyz;
    return o;
}

float4 PS(float3 Where : TEXCOORD0) : COLOR0
{
    return float4(0.5 * (Where.x + 1.0), 0.5 * (Where.y + 1.0), Where.z, 1.0);
}

technique _TexGen_TestRamp
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
