#pragma once
// Where CSettings::Apply hands the "shader_detail" setting: the drawing side
// registers the sink (the shader cache's detail text). Without one the
// setting goes nowhere.

// The detail level as decimal text.
using TShaderDetailSink = void (*)(const char* pszDetail);
// Null removes it.
void SetShaderDetailSink(TShaderDetailSink pfnSink);
