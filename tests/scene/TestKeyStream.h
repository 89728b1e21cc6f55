#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/scene/NiSceneStream.h"

// A scene stream that writes key records to memory and reads them back at a
// chosen file version, without a file header around them.
class KeyStream : public NiSceneStream
{
public:
    ~KeyStream() override { m_pkOutput = nullptr; }
    void BeginSave(SceneMemoryStream& kMemory) { m_pkOutput = &kMemory; }
    void BeginLoad(const void* pvData, size_t uSize, uint32_t uiVersion)
    {
        m_pkOutput = nullptr;
        m_kReader.Reset(pvData, uSize);
        m_uiFileVersion = uiVersion;
    }
};
