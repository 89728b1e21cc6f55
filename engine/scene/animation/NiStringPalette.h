#pragma once
// One growing buffer of NUL-terminated texts stored back to back; bindings
// refer to a text by its byte offset, so many names share one allocation.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiStringPalette : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // The offset of "no text".
    static constexpr uint32_t INVALID_OFFSET = 0xFFFFFFFF;

    explicit NiStringPalette(uint32_t uiCapacity = 0);
    ~NiStringPalette() override;

    // Clones share the palette.
    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;

    // The offset the text is stored at (a null text stores nothing and gives
    // INVALID_OFFSET). The buffer grows until the text and its NUL fit.
    uint32_t AppendString(const char* pcText);
    // The text at an offset, or null for INVALID_OFFSET and for an offset
    // that does not start a NUL-terminated text inside the used bytes.
    const char* GetText(uint32_t uiOffset) const;

    uint32_t GetCapacity() const { return m_uiCapacity; }
    uint32_t GetEnd() const { return m_uiEnd; }
    const char* GetBuffer() const { return m_pcBuffer; }

private:
    // Doubles the capacity, keeping the bytes.
    void Grow();

    char* m_pcBuffer = nullptr;
    uint32_t m_uiCapacity = 0;
    uint32_t m_uiEnd = 0;
};

using NiStringPalettePtr = RefPtr<NiStringPalette>;
