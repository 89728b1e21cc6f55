// Reads the input as a saved decal (an ini text), loads it into a decal of
// the kind the first byte picks, builds it on an 8 x 8 grid among a few
// other decals, moves, hides and saves it again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Terrain/CDecal.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQVarList.h"
#include "library/scenegraph/SceneArray.h"

namespace
{
// Loads a decal from the ini text after the first byte and takes it through its life on a map:
// registered, built, hidden and shown, detached and attached again, saved and removed. The
// definition made here is built once and shared by all inputs, while the map and its decals belong
// to one input. Loading comes before registering, so the map first sees the decal with the values
// from the input.
TDecalDef* FuzzDecalDef()
{
    static TDecalDef* s_pDef = [] {
        auto* pDef = new TDecalDef;
        pDef->m_iSize = 200;
        pDef->m_bKeepProperties = true;
        Point3* pkVertex = NewSceneArray<Point3>(3);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (int i = 0; i < 3; i++) {
            pkVertex[i] = Point3(float(i), 0.0f, 0.0f);
            pusList[i] = static_cast<uint16_t>(i);
        }
        auto* pLeaf = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        auto* pShader = new NiShader;
        pShader->SetName("_Decal");
        pLeaf->SetShader(pShader);
        pLeaf->AttachProperty(new NiTexturingProperty);
        auto* pRoot = new NiNode;
        pRoot->AttachChild(pLeaf);
        pDef->m_spScene = pRoot;
        return pDef;
    }();
    return s_pDef;
}

// The remainder by 3 picks the class: byte 7 gives 1, a CSelectionDecal, and byte 6 gives 0, a
// plain CDecal.
CDecal* MakeFuzzDecal(uint8_t ucKind)
{
    switch (ucKind % 3) {
    case 1:
        return new CSelectionDecal;
    case 2:
        return new CExplosionDecal;
    default:
        return new CDecal;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static FuzzMapHost s_Host;
    IMapHost::SetCurrent(&s_Host);
    // Without a first byte there is no kind to pick, and uSize - 1 below would wrap round to a
    // huge length.
    if (uSize == 0)
        return 0;
    const std::string strText(reinterpret_cast<const char*>(pData) + 1, uSize - 1);
    CQVarObjectPtr spIni(CQIni::CreateFromFile(nullptr, false));
    static_cast<CQIni*>(spIni.Get())->ParseText(strText.c_str(), strText.c_str() + strText.size());

    CMap* pMap = new CMap;
    CQVarObjectPtr spMap(pMap);
    if (!pMap->AllocTerrainArrays(4, 8, 8))
        return 0;
    s_Host.SetCurrentMap(pMap);
    pMap->GetWaterLayer()[pMap->VertexIndex(3, 3)] = 1;
    TDecalDef* pDef = FuzzDecalDef();
    const float afOther[3] = {800.0f, 800.0f, 0.0f};
    AddMapDecal(*pMap, new CDecal, pDef, afOther, 0.5f, 600.0f);

    CDecal* pDecal = MakeFuzzDecal(pData[0]);
    // This reference keeps pDecal valid through Detach and RemoveDecal until the Release at the
    // end.
    pDecal->AddRef();
    pDecal->LoadVars(*spIni);
    // A definition set by the load is kept; only a decal left without one gets the shared
    // definition.
    if (!pDecal->m_pDef)
        pDecal->m_pDef = pDef;
    pMap->RegisterDecal(pDecal);
    pDecal->BuildGeometry(false);
    pDecal->UpdateTexCoords();
    pDecal->FitsBuiltGrid();
    pDecal->SetVisible(false);
    pDecal->SetVisible(true);
    pDecal->SetFoWDarken(0.5f);
    pDecal->Detach(false);
    pDecal->Attach(pMap);
    pDecal->SetLayer(pDecal->m_iLayer + 1);
    CQVarObjectPtr spOut(new CQVarList);
    pDecal->SaveVars(*spOut);
    pMap->RemoveDecal(pDecal);
    pDecal->Release();
    // The other decal is still on the map here; the loop runs over a copy because removal changes
    // the list.
    for (CDecal* p : BaseMap::TDecalVector(pMap->GetDecals()))
        pMap->RemoveDecal(p);
    s_Host.SetCurrentMap(nullptr);
    return 0;
}
