// The settings' half on the drawing side: "shader_detail" becomes the
// shader cache's detail text.
#include <cstring>

#include "Src/Common/Settings/ShaderDetailHook.h"
#include "engine/renderer/NiD3DShaderCache.h"

namespace
{
void SetShaderCacheDetail(const char* pszDetail)
{
    // A decimal int is at most 11 characters: it always fits the text.
    NiD3DShaderCacheState& state = GetShaderCacheState();
    std::strncpy(state.m_acDetail, pszDetail, sizeof(state.m_acDetail) - 1);
    state.m_acDetail[sizeof(state.m_acDetail) - 1] = '\0';
}

struct TShaderDetailInstaller
{
    TShaderDetailInstaller() { SetShaderDetailSink(&SetShaderCacheDetail); }
} s_ShaderDetailInstaller;
}  // namespace
