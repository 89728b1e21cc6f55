/*
 * Fills the minimap's picture and the list of actors shown on it. Render first looks for a
 * ready-made bitmap of the mission's map, and a bitmap that loads ends the work before any node is
 * hidden. Otherwise it hides the moving and decorative parts of the scene, gathers the actors,
 * lets the installed painter draw the map, and shows the hidden nodes again. SavePicture reads the
 * picture Render has just stored, so the picture must be set before it is called.
 */
#include "Src/Common/Models/Minimap.h"

#include <cfloat>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/DetailMapObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/shell/draw/CQBmpWriter.h"

namespace
{
// Null for an object without a model; the hide step in Render accepts that.
NiAVObject* ModelRoot(CMapObject& kObject)
{
    return kObject.GetModel() ? kObject.GetModel()->GetRoot() : nullptr;
}
}  // namespace

// Returned by reference so that drawing code can install its function here. While it is null,
// Render still lists the actors but makes no new picture.
CMinimap::TPainter& CMinimap::Painter()
{
    static TPainter s_pfnPainter = nullptr;
    return s_pfnPainter;
}

bool CMinimap::SavePicture(const CQString& strName) const
{
    NiSourceTexture* pSource = ::DynamicCast<NiSourceTexture>(m_spMapPicture.Get());
    NiPixelData* pPixels = pSource ? pSource->GetPixelData() : nullptr;
    // Only pictures with four bytes per pixel held in memory can be converted below.
    if (!pPixels || pPixels->GetBytesPerPixel() != 4 || !pPixels->GetPixels() || !g_Files)
        return false;
    const uint32_t uWidth = pPixels->GetWidth();
    const uint32_t uHeight = pPixels->GetHeight();
    // R, G, B, A into the writer's B, G, R.
    std::vector<uint8_t> vecBGR(size_t(uWidth) * uHeight * 3);
    const uint8_t* pucIn = pPixels->GetPixels();
    for (size_t k = 0; k < size_t(uWidth) * uHeight; ++k) {
        // A pixel stored as 10, 20, 30, 255 is written as 30, 20, 10; the alpha byte is dropped.
        vecBGR[3 * k] = pucIn[4 * k + 2];
        vecBGR[3 * k + 1] = pucIn[4 * k + 1];
        vecBGR[3 * k + 2] = pucIn[4 * k];
    }
    CQFile* pFile = g_Files->Open(strName.GetText(), QFILE_WRITE | QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    if (!pFile)
        return false;
    bool bWritten = WriteBmpTopDown(*pFile, uWidth, uHeight, vecBGR.data(), 3, uWidth * 3);
    // Flush stands first so that it runs even after a failed write.
    bWritten = pFile->Flush() && bWritten;
    delete pFile;
    // A partly written file is removed, so a file left behind by this call is complete.
    if (!bWritten)
        g_Files->Delete(strName.GetText());
    return bWritten;
}

void CMinimap::Render(bool bUseMissionBitmap)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    m_pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    if (!m_pMap)
        return;
    CQString strMapFile;
    static const CQSID s_sidMapFile("map_file", true);
    if (bUseMissionBitmap && m_pMap->GetStr(strMapFile, s_sidMapFile) && !strMapFile.IsEmpty() && g_Files) {
        CQString strPath;
        strPath.Format("Data/maps/missions/%s.bmp", strMapFile.GetText());
        // Through the file system, which refuses paths that leave it.
        if (g_Files->Exists(strPath.GetText())) {
            TexturePrefs kPrefs;
            if (NiSourceTexture* pPicture = NiSourceTexture::CreateFromFile(strPath.GetText(), kPrefs)) {
                m_spMapPicture = pPicture;
                return;
            }
        }
    }
    // Units, detail objects, decals, flora and ground fog stay out of the
    // picture; only what this render hid is shown again.
    m_lstActors.clear();
    std::vector<NiAVObject*> vecHidden;
    // Nodes that were already culled are not recorded, so the loop at the end cannot reveal
    // something other code had hidden.
    auto hide = [&vecHidden](NiAVObject* pNode) {
        if (pNode && !pNode->GetAppCulled()) {
            pNode->SetAppCulled(true);
            vecHidden.push_back(pNode);
        }
    };
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    if (const TClassRecord* pActorClass = FindClassByName("Actor")) {
        CMap::CObjIterator it(m_pMap, afCentre, FLT_MAX, pActorClass, false);
        while (CMapObject* pActor = it.Next()) {
            hide(ModelRoot(*pActor));
            AddActor(pActor);
        }
    }
    {
        CMap::CObjIterator it(m_pMap, afCentre, FLT_MAX, &CDetailMapObject::s_ClassRecord, false);
        while (CMapObject* pDetail = it.Next())
            hide(ModelRoot(*pDetail));
    }
    for (BaseMap::ESceneRoot eRoot : {BaseMap::ROOT_DECAL, BaseMap::ROOT_FLORA, BaseMap::ROOT_GROUND_FOG})
        hide(m_pMap->GetSceneRoot(eRoot));
    // A picture that is to be saved is drawn at 512 a side, otherwise at 256.
    const int iSide = m_strSaveName.IsEmpty() ? 256 : 512;
    if (TPainter pfnPainter = Painter())
        if (NiTexture* pPicture = pfnPainter(*this, *m_pMap, iSide)) {
            m_spMapPicture = pPicture;
            if (!m_strSaveName.IsEmpty())
                SavePicture(m_strSaveName);
        }
    // Cleared whether or not a picture was made, so one request leads to at most one save.
    m_strSaveName = "";
    for (auto it = vecHidden.rbegin(); it != vecHidden.rend(); ++it)
        (*it)->SetAppCulled(false);
}
