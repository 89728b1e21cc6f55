sampler2D sBase : register(s0);
samplerCUBE sEnv;
float4 f(sampler2D s, float2 uv) { return tex2Dlod(s, float4(uv, 0, 0)); }
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return f(sBase, uv) + texCUBE(sEnv, uv.xyy) + tex2Dproj(sBase, uv.xyyy); }
