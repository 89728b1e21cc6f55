/*
 * Keeps a shader's name as its own copy, freed when the name is replaced or the shader is
 * destroyed.
 */
#include "engine/scene/NiShader.h"

constinit const NiTypeRecord NiShader::ms_Type = {"NiShader", nullptr};

char* ShaderTextCopy(const char* pcText)
{
    return (pcText && pcText[0]) ? NiStrDup(pcText) : nullptr;
}

NiShader::~NiShader()
{
    NiContainerFree(m_pcName);
}

void NiShader::SetName(const char* pcName)
{
    NiContainerFree(m_pcName);
    m_pcName = ShaderTextCopy(pcName);
}
