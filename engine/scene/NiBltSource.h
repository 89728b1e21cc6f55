#pragma once
// An image kept for blits to the render target, from a file or from pixel
// data in memory. Every blit source is in the global blit-source list from
// construction to destruction.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiPixelData.h"

class CritSection;
class NiRendererData;

class NiBltSource : public NiObject
{
    NI_DECLARE_CLASS()
public:
    ~NiBltSource() override;
    static NiObject* CreateForStream();

    // The renderer data's size first, else the pixel data's first level, else 0.
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;

    const char* GetFileName() const { return m_pcFileName; }
    const char* GetFilePath() const { return m_pcFilePath; }
    NiPixelData* GetPixelData() const { return m_spPixelData; }
    NiRendererData* GetRendererData() const { return m_pkRendererData; }
    // The blit source owns the data from then on.
    void SetRendererData(NiRendererData* pkData);

    static NiBltSource* GetListHead() { return ms_pkHead; }
    NiBltSource* GetListNext() const { return m_pkNext; }
    static CritSection& GetListLock();

    // Shared, never copied.
    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;

private:
    NiBltSource();
    void AddToList();
    void RemoveFromList();

    char* m_pcFileName = nullptr;
    char* m_pcFilePath = nullptr;
    NiPixelDataPtr m_spPixelData;
    NiRendererData* m_pkRendererData = nullptr;
    NiBltSource* m_pkPrev = nullptr;
    NiBltSource* m_pkNext = nullptr;
    static NiBltSource* ms_pkHead;
};

using NiBltSourcePtr = RefPtr<NiBltSource>;
