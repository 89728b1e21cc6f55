#pragma once
// Pixel rectangles copied one texel to one pixel from a texture onto the
// screen over a camera's scene, drawn by the renderer with one texturing
// property.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiObject.h"

class NiTexturingProperty;

class NiScreenTexture : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // Left and top positions are taken modulo the target's width and height.
    struct ScreenRect
    {
        int16_t m_sPixTop = 0;
        int16_t m_sPixLeft = 0;
        uint16_t m_usPixWidth = 0;
        uint16_t m_usPixHeight = 0;
        uint16_t m_usTexTop = 0;
        uint16_t m_usTexLeft = 0;
        ColorA m_kColor;

        bool operator==(const ScreenRect& k) const;
    };

    NiScreenTexture();
    explicit NiScreenTexture(NiTexturingProperty* pkTexturing);
    ~NiScreenTexture() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;

    // Appended; answers its index.
    uint32_t AddScreenRect(const ScreenRect& kRect);
    void RemoveAllScreenRects();
    uint32_t GetScreenRectCount() const { return m_uiRectCount; }
    const ScreenRect& GetScreenRect(uint32_t uiIndex) const { return m_pkRects[uiIndex]; }

    NiTexturingProperty* GetTexturingProperty() const;
    void SetTexturingProperty(NiTexturingProperty* pkTexturing);
    uint16_t GetChangeFlags() const { return m_usChangeFlags; }
    void SetChangeFlags(uint16_t usFlags) { m_usChangeFlags = usFlags; }
    uint32_t GetRendererWord() const { return m_uiRendererWord; }
    void SetRendererWord(uint32_t uiWord) { m_uiRendererWord = uiWord; }

protected:
    void Reserve(uint32_t uiCapacity);

    ScreenRect* m_pkRects = nullptr;
    uint32_t m_uiRectCapacity = 0;
    uint32_t m_uiRectCount = 0;
    RefPtr<NiTexturingProperty> m_spTexturingProperty;
    uint16_t m_usChangeFlags = 0;
    uint32_t m_uiRendererWord = 0;
};

using NiScreenTexturePtr = RefPtr<NiScreenTexture>;
