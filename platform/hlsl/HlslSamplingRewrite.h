#pragma once
// DX9 sampling in HLSL source rewritten to the separate texture and sampler
// objects that the HLSL front end understands: "sampler2D s" becomes
// "Texture2D s_Texture" and "SamplerState s", "tex2D(s, uv)" becomes
// "s_Texture.Sample(s, uv)", and a sampler passed to a function passes both.
// The cube, lod, bias and projected forms are rewritten alike.
#include <cstddef>
#include <string>

// Sources longer than this are refused.
constexpr size_t HLSL_MAX_SOURCE = 1u << 20;

// False (and an empty output) for a source over HLSL_MAX_SOURCE bytes or one
// whose rewrite would pass four times that; any
// other text gives true, malformed text staying as it was where nothing fits.
bool HlslRewriteSampling(const char* pcSource, size_t uLength, std::string& kOut);
