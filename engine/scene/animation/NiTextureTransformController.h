#pragma once
// Animates one component of a texture map's coordinate transform: a map of a
// texturing property, or one of its shader maps.
#include <cstdint>

#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/animation/NiFloatInterpController.h"

class NiTextureTransformController : public NiFloatInterpController
{
    NI_DECLARE_CLASS()
public:
    enum TransformMember : uint32_t
    {
        TT_TRANSLATE_U = 0,
        TT_TRANSLATE_V = 1,
        TT_ROTATE = 2,
        TT_SCALE_U = 3,
        TT_SCALE_V = 4,
    };

    NiTextureTransformController() = default;
    ~NiTextureTransformController() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;
    // The animated component; 0 when the map has no transform; unchanged
    // without a map.
    void GetTargetFloatValue(float& fValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    // "<shader flag>-<slot>-TT_..."; null for a component outside 0 to 4.
    const char* GetControllerKey() override;

    // True without a cached map; otherwise whether the cached map still is
    // the map the slot addresses.
    virtual bool IsMapCacheCurrent() const;

    bool GetShaderMap() const { return m_bIsShaderMapSlot != 0; }
    uint32_t GetMapSlot() const { return m_uiMapSlot; }
    uint32_t GetTransformPart() const { return m_eTransformPart; }
    // Each drops the cached map.
    void SetMap(bool bShaderMap, uint32_t uiSlot);
    void SetTransformPart(uint32_t ePart) { m_eTransformPart = ePart; }

private:
    // The map the slot addresses on the target now, or null.
    NiTexturingProperty::Map* AddressedMap() const;
    // The cached map while it is current, else the addressed one (cached).
    NiTexturingProperty::Map* ResolveMap();

    uint8_t m_bIsShaderMapSlot = 0;
    uint32_t m_uiMapSlot = 0;
    uint32_t m_eTransformPart = TT_TRANSLATE_U;
    NiTexturingProperty::Map* m_pkMap = nullptr;    // not held
    char* m_pcID = nullptr;
};
