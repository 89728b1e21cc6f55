float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x3 Bones[20] : SKINBONEMATRIX3;
float Time : TIME;
float4 main_vs(float3 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) : POSITION
{
    return mul(float4(pos + n * Time, 1.0), WorldViewProj);
}
float4 main_ps() : COLOR { return float4(1.0, 0.5, 0.25, 1.0); }
technique Water0 < string shadername = "water"; int implementation = 0; string nbtmethod = "MAX";
                   string Streams = "POSITION0=0 NORMAL0=1 TEXCOORD0=1"; string Sizes = "TEXCOORD0=2"; >
{
    pass P0 { VertexShader = compile vs_2_0 main_vs(); PixelShader = compile ps_2_0 main_ps(); }
}
technique Water1 < string shadername = "water"; int implementation = 1; int bonesperpartition = 20;
                   bool softwarevpfallback = true; string desc = "second"; >
{
    pass P0 { VertexShader = compile vs_2_0 main_vs(); PixelShader = compile ps_2_0 main_ps(); }
    pass P1 { PixelShader = compile ps_2_0 main_ps(); }
}
technique Plain < bool doublesided = true; int userversion = 3; >
{
    pass P0 { PixelShader = compile ps_2_0 main_ps(); }
}
