#pragma once
// Colour table of palettised pixel data: entries of red, green, blue and
// alpha bytes. Every palette is in one global list from construction to
// destruction, so that the renderer can reach them all after a device reset.
#include <cstdint>

#include "engine/scene/NiObject.h"

class CritSection;
class NiRendererData;

class NiPalette : public NiObject
{
    NI_DECLARE_CLASS()
public:
    struct Entry
    {
        uint8_t m_ucRed;
        uint8_t m_ucGreen;
        uint8_t m_ucBlue;
        uint8_t m_ucAlpha;
    };

    // Copies uiEntries entries (none when pkEntries is null: they are zero).
    NiPalette(uint32_t uiEntries, bool bHasAlpha, const Entry* pkEntries);
    explicit NiPalette(const NiPalette& kOther);
    ~NiPalette() override;
    static NiObject* CreateForStream();

    void Assign(const NiPalette& kOther);

    bool GetHasAlpha() const { return m_bHasAlpha; }
    void SetHasAlpha(bool bHasAlpha) { m_bHasAlpha = bHasAlpha; }
    uint32_t GetEntryCount() const { return m_uiEntries; }
    Entry* GetEntries() { return m_pkEntries; }
    const Entry* GetEntries() const { return m_pkEntries; }
    uint32_t GetRevision() const { return m_uiRevision; }
    void MarkAsChanged() { m_uiRevision++; }
    NiRendererData* GetRendererData() const { return m_pkRendererData; }
    // The palette owns the data from then on.
    void SetRendererData(NiRendererData* pkData);

    // The list, for walks under GetListLock.
    static NiPalette* GetListHead() { return ms_pkHead; }
    NiPalette* GetNext() const { return m_pkNext; }
    static CritSection& GetListLock();

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pkOther) const override;
    void AppendDebugLines(DebugLineList& kLines) const override;

private:
    NiPalette();
    void SetEntryCount(uint32_t uiEntries);
    void AddToList();
    void RemoveFromList();

    bool m_bHasAlpha = false;
    uint32_t m_uiEntries = 0;
    uint32_t m_uiRevision = 1;
    Entry* m_pkEntries = nullptr;
    NiRendererData* m_pkRendererData = nullptr;
    NiPalette* m_pkPrev = nullptr;
    NiPalette* m_pkNext = nullptr;

    static NiPalette* ms_pkHead;
};

using NiPalettePtr = RefPtr<NiPalette>;
