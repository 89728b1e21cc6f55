// Feeds a map file and its side file (the input: a little-endian u32 length
// of the map text, the text, then the side file) to the map's load, scans
// the mission areas that loaded (containment of a probe at each corner of
// their bounds and the middle, and the cell walks of exploring and
// revealing), and saves what loaded into a property object. The map's camera
// points ("camera_poss") go to a camera controller's first-person view and
// back.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Camera/CameraController.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQVarList.h"

namespace
{
class CameraPointsHost : public FuzzMapHost
{
public:
    CameraPointsHost() { m_Camera.AddMainOperators(); }
    void LoadCameraPositions(CQVarObject& kPositions) override { m_Camera.LoadPositions(kPositions); }
    void SaveCameraPositions(CQVarObject& kMapTarget) override { m_Camera.SavePositions(kMapTarget); }

private:
    CCameraController m_Camera {nullptr};
};

void ScanAreas(CMap& kMap)
{
    // A copy: the lists hold references of their own.
    const std::vector<CMissionArea*> vecAreas = kMap.GetNamedThings().m_vecAreas;
    for (CMissionArea* pArea : vecAreas)
    {
        pArea->ComputeBounds();
        if (pArea->HasBounds())
        {
            const float* pfBounds = pArea->GetBounds();
            const float afX[3] = {pfBounds[0], pfBounds[2], 0.5f * pfBounds[0] + 0.5f * pfBounds[2]};
            const float afY[3] = {pfBounds[1], pfBounds[3], 0.5f * pfBounds[1] + 0.5f * pfBounds[3]};
            CMapObject* pProbe = new CMapObject;
            pProbe->AddRef();
            for (int i = 0; i < 3; i++)
            {
                pProbe->SetPositionField(Vec3{FixpFromBits(std::bit_cast<uint32_t>(afX[i])),
                                              FixpFromBits(std::bit_cast<uint32_t>(afY[i])), TFixp{}});
                pArea->Contains(*pProbe);
                pArea->ForgetObject(ContainmentKey(*pProbe));
            }
            pProbe->Release();
        }
        pArea->ForEachCell(&ExploreCell, 1);
        pArea->ForEachCell(&MarkCellUnexplorable, 0);
        pArea->ForEachCell(&RevealCell, 1);
        pArea->ForEachCell(&RevealCell, 0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static MapInputContainer* s_pContainer = nullptr;
    static CameraPointsHost s_Host;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pContainer = new MapInputContainer;
        s_pFiles->AddContainer(s_pContainer);
        g_Files = s_pFiles;
        s_Host.m_pszPath = "map/in.map";
        IMapHost::SetCurrent(&s_Host);
    }
    if (!s_pContainer->SetInput(pData, uSize))
        return 0;

    CQVarObjectPtr spIni(CQIni::CreateFromFile("map/in.map", false));
    if (CMap* pMap = CMap::DynamicCast(spIni->GetObject(CQSID("map", true))))
    {
        CQVarObjectPtr spKeep(pMap);
        ScanAreas(*pMap);
        CQVarObjectPtr spSaved(new CQVarList);
        pMap->Save(*spSaved);
    }
    return 0;
}
