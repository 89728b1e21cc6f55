#pragma once
// The map-object tests' world: the default data's test definitions
// (data/db/test/map_objects.dt) and models (post.nif, lamp.nif) mounted as
// DATA/, a decal table with "sign_decal", a fake host, a 32 x 32-cell map of
// 8-cell patches whose ground stands at 50, and recording services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "tests/Common/Map/MapTestFixture.h"

class CData;
class CQFiles;

// What the map objects asked of the later subsystems, as text lines.
class RecordingMapObjectServices : public IMapObjectServices
{
public:
    bool IsSphereVisible(const float* pfCentre, float fRadius) override;
    void PlayAnim(CMapObject& kObject, const char* pszAnim, int iPriority, float fDuration,
                  const char* pszRequester) override;
    bool GetHoles(CMapObject& kObject, bool& rbEmpty) override;
    void ApplyHoles(CMapObject& kObject) override;
    void SetPassable(CMapObject& kObject, bool bPassable, bool bForce) override;
    void ClearModelHoles(CMapObject& kObject, int* piRect) override;
    void MarkModelHoles(CMapObject& kObject, int* piRect) override;
    void ShowAttachments(CMapObject& kObject, bool bShow) override;
    bool IsLightObject(CWorldObject* pObject) override;
    CDecal* AddDecal(BaseMap& kMap, TDecalDef* pDef, const float* pfPos, float fSize, float fAngle) override;
    void RemoveDecal(BaseMap& kMap, CDecal* pDecal) override;
    void SetDecalAlpha(CDecal& kDecal, float fAlpha) override;
    void SetDecalFoWDarken(CDecal& kDecal, float fValue) override;
    bool IsSelected(CMapObject& kObject) override;
    void RemoveFromSelection(CMapObject& kObject) override;

    bool Has(const std::string& strLine) const;
    int Count(const std::string& strPrefix) const;

    std::vector<std::string> m_Lines;
    // Points with x below this are in view.
    float m_fVisibleBelowX = 1.0e9f;
    std::vector<float> m_SphereRadii;
    // Objects that keep a (non-empty) hole list.
    std::vector<const CMapObject*> m_HoleObjects;
    std::vector<const CWorldObject*> m_LightObjects;
    std::vector<CDecal*> m_Decals;   // one reference each
    const CMapObject* m_pSelected = nullptr;
};

class MapObjectFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Create at (x, y, z) with the recording services; the fixture holds the
    // object and ends it.
    CMapObject* Make(const char* pszId, float x, float y, float z = 0.0f, CQVarObject* pVars = nullptr,
                     const TClassRecord* pRecord = nullptr, uint32_t uFlags = 0);
    CMapObject* Keep(CMapObject* pObject);
    // Done and release, now.
    void End(CMapObject* pObject);
    CObjectDef* Def(const char* pszId) const;

    std::string m_strFolder;
    CData* m_pData = nullptr;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    bool m_bStartedScene = false;
    HostScope m_Host;
    CMap* m_pMap = nullptr;
    RecordingMapObjectServices m_Services;
    std::vector<CMapObject*> m_Objects;
};
