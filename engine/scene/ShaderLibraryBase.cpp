/*
 * Owns the library's name text, freeing it on replacement and destruction.
 */
#include "engine/scene/ShaderLibraryBase.h"

ShaderLibraryBase::~ShaderLibraryBase()
{
    NiContainerFree(m_pcName);
}

void ShaderLibraryBase::SetName(const char* pcName)
{
    NiContainerFree(m_pcName);
    m_pcName = NiStrDup(pcName);
}
