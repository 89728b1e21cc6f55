#pragma once
// Scrolls and tiles one texture coordinate set of a geometry by the four
// float key channels of a UV data object. The update only asks for the
// change; the coordinates change before the geometry is drawn.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiUVData.h"

class NiUVController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    // Geometry data dirty bit: texture coordinates changed.
    enum : uint16_t { DIRTY_TEXTURES = 0x0008 };

    NiUVController() = default;
    ~NiUVController() override;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    void PrepareForRender() override;
    // Takes the coordinates as not yet scaled or shifted.
    void SetTarget(NiObjectNET* pkTarget) override;
    bool AffectsGeometryData() const override { return true; }
    bool AcceptsTarget(NiObjectNET* pkTarget) const override;

    uint16_t GetCoordinateSet() const { return m_usCoordinateSet; }
    void SetCoordinateSet(uint16_t usSet) { m_usCoordinateSet = usSet; }
    NiUVData* GetUVData() const { return m_spUVKeyData; }
    void SetUVData(NiUVData* pkData) { m_spUVKeyData = pkData; }
    bool GetNeedUpdate() const { return m_bNeedUpdate != 0; }

private:
    uint32_t m_auiLastIdx[NiUVData::CHANNELS] = {};
    uint16_t m_usCoordinateSet = 0;
    RefPtr<NiUVData> m_spUVKeyData;
    uint8_t m_bNeedUpdate = 0;
};
