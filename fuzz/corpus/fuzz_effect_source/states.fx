#define STAGE(n) ColorOp[n] = Modulate; ColorArg1[n] = Texture | Complement
#if !defined(NOT_DEFINED) || _SHADER_DETAIL_ > 0
float fRef : GLOBAL < bool hidden = false; int lo[2] = {0, 1}; > = 0.5;
#endif
string names[2] = {"a", "b"};
float4x4 mWorld; float4 cDiffuse = {1, 0.5, 0.25, 1};
struct S { float a; int b[2]; }; S st[2];
texture t < string type = "cube"; >;
sampler2D s = sampler_state { Texture = <t>; MinFilter = Anisotropic; AddressU = Border; };
technique T < string shadername = "fixed"; int implementation = 1; >
{
    pass P < string k = "p"; >
    {
        STAGE(1);
        Sampler[2] = (s);
        AlphaRef = (fRef);
        TextureFactor = {1.0, 0.0, 0.0, 1.0};
        WorldTransform[2] = <mWorld>;
        LightEnable[3] = true; LightType[3] = Spot;
        MaterialDiffuse = (cDiffuse);
        FogStart = 2.5; ZEnable = UseW;
    }
}
