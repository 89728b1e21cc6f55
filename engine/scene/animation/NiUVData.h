#pragma once
// Texture-coordinate animation: four float key channels (u offset, v offset,
// u tiling, v tiling) and the four values the UV controller applied last.
#include "engine/scene/animation/NiKeyChannel.h"

class NiUVData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        U_OFFSET = 0,
        V_OFFSET = 1,
        U_TILING = 2,
        V_TILING = 3,
        CHANNELS = 4,
    };

    NiUVData();

    // A cloned scene shares its key data.
    NiObject* CreateClone(NiCloneContext&) override { return this; }
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Channels past the last answer as the last.
    NiKeyChannel& GetChannel(uint32_t uiChannel) { return m_akKeys[uiChannel < CHANNELS ? uiChannel : CHANNELS - 1]; }
    void ReplaceKeys(uint32_t uiChannel, AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind);

    // Written by the UV controller; not part of the stream form.
    float m_afLastValue[CHANNELS] = {0.0f, 0.0f, 1.0f, 1.0f};

private:
    NiKeyChannel m_akKeys[CHANNELS];
};
