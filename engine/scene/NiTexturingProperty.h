#pragma once
// Which textures a geometry is drawn with: maps in fixed slots (base, dark,
// detail, gloss, glow, bump, then decals), shader maps found by number, and
// how the base texture combines with the lit colour.
#include <cstdint>

#include "engine/scene/NiProperty.h"
#include "engine/scene/NiTexture.h"

class TextureTransform;

class NiTexturingProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    enum ClampMode : uint32_t
    {
        CLAMP_S_CLAMP_T = 0,
        CLAMP_S_WRAP_T = 1,
        WRAP_S_CLAMP_T = 2,
        WRAP_S_WRAP_T = 3,
        MIRROR_S_MIRROR_T = 4,
        MIRRORONCE_S_MIRRORONCE_T = 5,
    };
    enum FilterMode : uint32_t
    {
        FILTER_NEAREST = 0,
        FILTER_BILERP = 1,
        FILTER_TRILERP = 2,
        FILTER_NEAREST_MIPNEAREST = 3,
        FILTER_NEAREST_MIPLERP = 4,
        FILTER_BILERP_MIPNEAREST = 5,
    };
    enum MapSlot : uint32_t
    {
        BASE_INDEX = 0,
        DARK_INDEX = 1,
        DETAIL_INDEX = 2,
        GLOSS_INDEX = 3,
        GLOW_INDEX = 4,
        BUMP_INDEX = 5,
        DECAL_BASE = 6,
    };

    class Map : public CQHeapObject
    {
    public:
        Map() = default;
        Map(NiTexture* pkTexture, uint32_t uiTexCoord, uint32_t eClamp = WRAP_S_WRAP_T,
            uint32_t eFilter = FILTER_BILERP);
        virtual ~Map();
        Map(const Map&) = delete;
        Map& operator=(const Map&) = delete;

        virtual void LoadFromStream(NiSceneStream& kStream);
        virtual void SaveToStream(NiSceneStream& kStream) const;
        // Textures equal (or both absent), modes, set, m_sL, m_sK and transforms.
        bool IsEqual(const Map& kOther) const;
        // The map's fields, the texture shared and the transform fresh.
        void CopyTo(Map& kDest) const;

        NiTexture* GetTexture() const { return m_spTexture; }
        void SetTexture(NiTexture* pkTexture) { m_spTexture = pkTexture; }
        TextureTransform* GetTextureTransform() const { return m_pkTransform; }
        // The map owns the transform; the previous one is deleted.
        void SetTextureTransform(TextureTransform* pkTransform);

        NiTexturePtr m_spTexture;
        uint32_t m_eClamp = WRAP_S_WRAP_T;
        uint32_t m_eFilter = FILTER_BILERP;
        uint32_t m_uiTexCoord = 0;
        int16_t m_sL = 0;
        int16_t m_sK = -75;
        TextureTransform* m_pkTransform = nullptr;
    };

    class BumpMap : public Map
    {
    public:
        BumpMap() = default;
        void LoadFromStream(NiSceneStream& kStream) override;
        void SaveToStream(NiSceneStream& kStream) const override;
        bool BumpValuesEqual(const BumpMap& kOther) const;

        float m_fLumaScale = 1.0f;
        float m_fLumaOffset = 0.0f;
        float m_fBumpMat00 = 0.5f;
        float m_fBumpMat01 = 0.0f;
        float m_fBumpMat10 = 0.0f;
        float m_fBumpMat11 = 0.5f;
    };

    class ShaderMap : public Map
    {
    public:
        ShaderMap() = default;
        ShaderMap(NiTexture* pkTexture, uint32_t uiTexCoord, uint32_t eClamp, uint32_t eFilter, uint32_t uiID)
            : Map(pkTexture, uiTexCoord, eClamp, eFilter), m_uiID(uiID)
        {
        }
        void LoadFromStream(NiSceneStream& kStream) override;
        void SaveToStream(NiSceneStream& kStream) const override;

        uint32_t m_uiID = 0;
    };

    NiTexturingProperty();
    // Starts with a base map of the texture.
    explicit NiTexturingProperty(NiTexture* pkTexture);
    ~NiTexturingProperty() override;

    int32_t GetPropertyType() const override { return TEXTURING; }

    uint32_t GetApplyMode() const { return m_uiApplyMode; }
    void SetApplyMode(uint32_t uiMode) { m_uiApplyMode = uiMode; }
    bool IsMultiTexture() const { return m_bMultiTexture; }
    uint32_t GetDecalCount() const { return m_uiDecalCount; }

    // Slot 5 holds a BumpMap; null for an empty slot.
    const PtrArray<Map>& GetMaps() const { return m_kMaps; }
    Map* GetMap(uint32_t uiSlot) const { return m_kMaps.GetAt(uiSlot); }

    Map* GetBaseMap() const { return m_kMaps.GetAt(BASE_INDEX); }
    // Deletes the map that was in slot 0.
    void SetBaseMap(Map* pkMap);
    // Slot 5; deletes the map that was there.
    void SetBumpMap(BumpMap* pkMap);
    NiTexture* GetBaseTexture() const;
    // Each first gives the property a default base map when it has none.
    void SetBaseTexture(NiTexture* pkTexture);
    void SetBaseClampMode(uint32_t eClamp);
    void SetBaseFilterMode(uint32_t eFilter);
    static void SetMapTexture(NiTexture* pkTexture, Map& kMap);

    // Below the used size the entry is replaced (its map deleted); at or
    // above it a null map changes nothing.
    void SetShaderMap(uint32_t uiIndex, ShaderMap* pkMap);
    ShaderMap* GetShaderMap(uint32_t uiIndex) const;
    uint32_t GetShaderMapCount() const;
    bool HasShaderMapArray() const { return m_pkShaderMaps != nullptr; }

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pkOther) const override;
    void AppendDebugLines(DebugLineList& kLines) const override;

private:
    Map* GetOrCreateBaseMap();
    PtrArray<ShaderMap>& ShaderMaps();
    void LoadMaps(NiSceneStream& kStream);
    void LoadShaderMaps(NiSceneStream& kStream);
    static void AppendMapLines(DebugLineList& kLines, const Map& kMap);

    PtrArray<Map> m_kMaps;
    PtrArray<ShaderMap>* m_pkShaderMaps = nullptr;
    uint32_t m_uiApplyMode = 2;
    bool m_bMultiTexture = false;
    uint32_t m_uiDecalCount = 0;
};

using NiTexturingPropertyPtr = RefPtr<NiTexturingProperty>;
