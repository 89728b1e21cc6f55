#pragma once
// The description of a shader library: the requirements over all its shaders
// and the description of each shader.
#include <cstdint>

#include "engine/scene/ShaderInfo.h"

class ShaderLibraryInfo : public ShaderRequirementInfo
{
public:
    ShaderLibraryInfo() : m_kShaders(0, 1) {}

    uint32_t AddShader(ShaderInfo* pkShader) { return m_kShaders.Add(pkShader); }
    uint32_t GetShaderCount() const { return m_kShaders.GetSize(); }
    ShaderInfo* GetShader(uint32_t uiIndex) const { return m_kShaders.GetAt(uiIndex); }

private:
    RefArray<ShaderInfo> m_kShaders;
};

using ShaderLibraryInfoPtr = RefPtr<ShaderLibraryInfo>;
