// Occluded units: a full-screen quad in the faction's colour at half alpha,
// drawn only where the unit pass left the faction's number (iFaction) in
// the stencil buffer.
float4 MaterialDiffuse : MATERIALDIFFUSE;
int iFaction : ATTRIBUTE = 17;

struct VS_OUT { float4 Pos : POSITION; };

VS_OUT VS(float4 Pos : POSITION)
{
    VS_OUT o;
    // The quad spans -1..1 in x and y: already in clip space.
    o.Pos = float4(Pos.xy, 0.5, 1.0);
    return o;
}

float4 PS() : COLOR0
{
    return float4(MaterialDiffuse.rgb, 0.5);
}

technique Occluded
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        StencilEnable = true;
        StencilFunc = Equal;
        StencilRef = <iFaction>;
        StencilMask = 255;
        StencilPass = Keep;
        StencilFail = Keep;
        StencilZFail = Keep;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
