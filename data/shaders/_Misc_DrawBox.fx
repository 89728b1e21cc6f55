// Interface box: a flat colour, the element's colour from its extra data.
float4 cDrawInterfaceModul : ATTRIBUTE;
float4x4 WorldViewProj : WORLDVIEWPROJECTION;

struct VS_OUT { float4 Pos : POSITION; };

VS_OUT VS(float4 Pos : POSITION)
{
    VS_OUT o;
    o.Pos = mul(Pos, WorldViewProj);
    return o;
}

float4 PS() : COLOR0
{
    return cDrawInterfaceModul;
}

technique DrawBox
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
