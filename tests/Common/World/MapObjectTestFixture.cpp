#include "tests/Common/World/MapObjectTestFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"

namespace
{
std::string MapObjectLine(const char* pszWhat, const CMapObject& kObject)
{
    return std::string(pszWhat) + " " + std::to_string(kObject.GetHandle());
}
}  // namespace

bool RecordingMapObjectServices::IsSphereVisible(const float* pfCentre, float fRadius)
{
    m_SphereRadii.push_back(fRadius);
    return pfCentre[0] < m_fVisibleBelowX;
}

void RecordingMapObjectServices::PlayAnim(CMapObject& kObject, const char* pszAnim, int iPriority, float,
                                          const char* pszRequester)
{
    m_Lines.push_back(MapObjectLine("anim", kObject) + " " + pszAnim + " " + std::to_string(iPriority) + " " +
                      pszRequester);
}

bool RecordingMapObjectServices::GetHoles(CMapObject& kObject, bool& rbEmpty)
{
    const bool bHas = std::find(m_HoleObjects.begin(), m_HoleObjects.end(), &kObject) != m_HoleObjects.end();
    rbEmpty = !bHas;
    return bHas;
}

void RecordingMapObjectServices::ApplyHoles(CMapObject& kObject)
{
    m_Lines.push_back(MapObjectLine("apply_holes", kObject));
}

void RecordingMapObjectServices::SetPassable(CMapObject& kObject, bool bPassable, bool)
{
    m_Lines.push_back(MapObjectLine(bPassable ? "passable" : "impassable", kObject));
}

void RecordingMapObjectServices::ClearModelHoles(CMapObject& kObject, int*)
{
    m_Lines.push_back(MapObjectLine("clear_holes", kObject));
}

void RecordingMapObjectServices::MarkModelHoles(CMapObject& kObject, int*)
{
    m_Lines.push_back(MapObjectLine("mark_holes", kObject));
}

void RecordingMapObjectServices::ShowAttachments(CMapObject& kObject, bool bShow)
{
    m_Lines.push_back(MapObjectLine(bShow ? "attachments_on" : "attachments_off", kObject));
}

bool RecordingMapObjectServices::IsLightObject(CWorldObject* pObject)
{
    return std::find(m_LightObjects.begin(), m_LightObjects.end(), pObject) != m_LightObjects.end();
}

CDecal* RecordingMapObjectServices::AddDecal(BaseMap&, TDecalDef*, const float* pfPos, float, float)
{
    CDecal* pDecal = new CDecal;
    pDecal->AddRef();
    pDecal->m_afPos[0] = pfPos[0];
    pDecal->m_afPos[1] = pfPos[1];
    pDecal->m_afPos[2] = pfPos[2];
    m_Decals.push_back(pDecal);
    m_Lines.push_back("add_decal");
    return pDecal;
}

void RecordingMapObjectServices::RemoveDecal(BaseMap&, CDecal*)
{
    m_Lines.push_back("remove_decal");
}

void RecordingMapObjectServices::SetDecalAlpha(CDecal&, float fAlpha)
{
    m_Lines.push_back("decal_alpha " + std::to_string(fAlpha));
}

void RecordingMapObjectServices::SetDecalFoWDarken(CDecal&, float fValue)
{
    m_Lines.push_back("decal_darken " + std::to_string(fValue));
}

bool RecordingMapObjectServices::IsSelected(CMapObject& kObject)
{
    return m_pSelected == &kObject;
}

void RecordingMapObjectServices::RemoveFromSelection(CMapObject& kObject)
{
    m_Lines.push_back(MapObjectLine("deselect", kObject));
    m_pSelected = nullptr;
}

bool RecordingMapObjectServices::Has(const std::string& strLine) const
{
    return std::find(m_Lines.begin(), m_Lines.end(), strLine) != m_Lines.end();
}

int RecordingMapObjectServices::Count(const std::string& strPrefix) const
{
    return static_cast<int>(std::count_if(m_Lines.begin(), m_Lines.end(), [&](const std::string& s) {
        return s.compare(0, strPrefix.size(), strPrefix) == 0;
    }));
}

void MapObjectFixture::SetUp()
{
    m_bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    std::random_device rd;
    m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_mapobj_" + std::to_string(rd()))).string();
    const std::string strData = m_strFolder + "/data";
    std::filesystem::create_directories(strData + "/db/test");
    std::filesystem::create_directories(strData + "/db/terrain");
    std::filesystem::create_directories(strData + "/models/test");
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    for (const char* pszFile : {"db/test/map_objects.dt", "models/test/post.nif", "models/test/lamp.nif"})
        std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
    std::ofstream(strData + "/db/terrain/decals.tsv") << "id\tfile\tsize\tvars\nsign_decal\tsign.dds\t64\t\n";
    m_pFiles = new CQFiles;
    m_pFiles->AddContainer(new CQWinContainer("DATA/", strData.c_str()));
    m_pOldFiles = g_Files;
    g_Files = m_pFiles;
    ASSERT_EQ(g_Data, nullptr);
    m_pData = new CData;
    m_pData->Load();
    IMapObjectServices::SetCurrent(&m_Services);
    m_pMap = MakeGridMap(32, 32, 8);
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i)
            m_pMap->SetVertexHeight(i, j, 50.0f);
    // Basin 1 at level 20 under the vertex (10, 10).
    while (m_pMap->GetWaterBasins().size() < 2) {
        CWaterBasin* pBasin = new CWaterBasin;
        pBasin->AddRef();
        m_pMap->GetWaterBasins().push_back(pBasin);
    }
    m_pMap->GetWaterBasins()[1]->SetWaterLevel(20.0f);
    m_pMap->GetWaterLayer()[m_pMap->VertexIndex(10, 10)] = 1;
}

void MapObjectFixture::TearDown()
{
    for (CMapObject* pObject : m_Objects) {
        pObject->Done();
        pObject->Release();
    }
    m_Objects.clear();
    FreeMap(m_pMap);
    for (CDecal* pDecal : m_Services.m_Decals)
        pDecal->Release();
    m_Services.m_Decals.clear();
    IMapObjectServices::SetCurrent(nullptr);
    delete m_pData;
    if (g_Data == m_pData)
        g_Data = nullptr;
    g_Files = m_pOldFiles;
    delete m_pFiles;
    std::error_code ec;
    std::filesystem::remove_all(m_strFolder, ec);
    if (m_bStartedScene)
        NiMainShutdown();
}

CMapObject* MapObjectFixture::Keep(CMapObject* pObject)
{
    if (pObject) {
        pObject->AddRef();
        m_Objects.push_back(pObject);
    }
    return pObject;
}

CMapObject* MapObjectFixture::Make(const char* pszId, float x, float y, float z, CQVarObject* pVars,
                                   const TClassRecord* pRecord, uint32_t uFlags)
{
    const CQSID sidId = pszId ? CQSID(pszId, true) : CQSID();
    return Keep(CMapObject::Create(sidId, Vec3{MapX(x), MapX(y), MapX(z)}, 0, pVars, "", pRecord, uFlags));
}

void MapObjectFixture::End(CMapObject* pObject)
{
    auto it = std::find(m_Objects.begin(), m_Objects.end(), pObject);
    ASSERT_NE(it, m_Objects.end());
    m_Objects.erase(it);
    pObject->Done();
    pObject->Release();
}

CObjectDef* MapObjectFixture::Def(const char* pszId) const
{
    return m_pData->GetObjectDef(CQSID(pszId, true), 0);
}
