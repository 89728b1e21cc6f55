/*
 * Sorts the geometry of a depth pass into seven lists and draws each list with its own depth
 * technique. RegisterObject chooses the list during the cull from the owning map object, the
 * render class, the wall flag and the shader name; FinishAccumulating then draws the lists in a
 * fixed order and empties them. A wall's clip planes are worked out at registration from the
 * renderer's current view projection, so the camera has to be set up before geometry is
 * registered.
 */
#include "Src/Common/Render/RenderZAccumulator.h"

#include <cctype>
#include <cstring>

#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Render/SorterSupport.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiParticles.h"
#include "platform/gpu/GpuTypes.h"

NI_IMPLEMENT_CLASS(CRenderZAccumulator, NiAccumulator)

namespace
{
// Finds "test" in any letter case at any position, so "_Embel_AlphaTest" matches. The checks on
// p[1] to p[3] stop at the terminator before a further character is read; an empty name gives
// false.
bool ContainsTestUpperCase(const char* pszName)
{
    for (const char* p = pszName; *p; p++) {
        if (std::toupper(static_cast<unsigned char>(p[0])) == 'T' && p[1] &&
            std::toupper(static_cast<unsigned char>(p[1])) == 'E' && p[2] &&
            std::toupper(static_cast<unsigned char>(p[2])) == 'S' && p[3] &&
            std::toupper(static_cast<unsigned char>(p[3])) == 'T')
            return true;
    }
    return false;
}

bool IsDepthBlended(const char* pszShader)
{
    static const char* const s_apszPrefixes[] = {"_Embel_AlphaBlend", "_Embel_Tree_AlphaBlend", "_Trail",
                                                 "_Effect_Shield",    "_Detail_AlphaBlend",     "_Detail_GroundFog",
                                                 "_Detail_GodRays"};
    for (const char* pszPrefix : s_apszPrefixes)
        if (TextBeginsWithNoCase(pszPrefix, pszShader))
            return true;
    return false;
}
}  // namespace

// The table follows the order of TList, so a new list needs its entry at the same position.
// LIST_COUNT itself is not a valid argument.
const char* CRenderZAccumulator::TechniqueOf(TList eList)
{
    static const char* const s_apszTechniques[LIST_COUNT] = {"ZShot",       "ZShotAlphaTest", "ZShotAlphaBlend",
                                                             "ZShotLeaves", "ZShotTrunk",     "ZShotSkin",
                                                             "ZShot"};
    return s_apszTechniques[eList];
}

NiObject* CRenderZAccumulator::CreateClone(NiCloneContext& context)
{
    CRenderZAccumulator* pkClone = new CRenderZAccumulator;
    context.m_CloneMap.SetAt(this, pkClone);
    return pkClone;
}

bool CRenderZAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    if (!pkGeometry || pkGeometry->GetAppCulled())
        return true;
    CMapObject* pOwner = OwnerMapObject(pkGeometry);
    const int32_t iClass = pkGeometry->GetRenderClass();
    if (pOwner) {
        // Below 0.7 alpha a fog-hidden object writes no depth; at exactly 0.7 it is still listed.
        if (pOwner->IsFogHidden() && pOwner->GetAlpha() < 0.7f)
            return true;
    } else if (pkGeometry->GetModelData() && pkGeometry->GetModelData()->GetRendererData()) {
        // Reached only without an owning map object. Owned geometry of classes 7 to 9 goes on to
        // the wall and shader name tests below.
        if (iClass == 7 || iClass == 8) {
            m_avecLists[LIST_LEAVES].push_back(pkGeometry);
            return true;
        }
        if (iClass == 9) {
            m_avecLists[LIST_TRUNKS].push_back(pkGeometry);
            return true;
        }
    }
    if (iClass == 10) {
        m_avecLists[LIST_PLAIN].push_back(pkGeometry);
        return true;
    }
    if (pOwner) {
        const bool bWall = IsObjectOfClass(pOwner, "CWall");
        // Written again at each registration, so the flag tested further down follows the present
        // owner.
        SetWallFlag(pkGeometry, bWall);
        if (bWall) {
            float afViewProjection[16];
            CurrentViewProjection(m_pkCamera ? m_pkCamera->GetRenderer() : nullptr, afViewProjection);
            SetWallClipPlanes(pOwner, pkGeometry, afViewProjection);
        }
    }
    if (DynamicCast<NiParticles>(pkGeometry))
        return true;
    if (HasWallFlag(pkGeometry)) {
        m_avecLists[LIST_WALLS].push_back(pkGeometry);
        return true;
    }
    // The order decides when a name fits several tests: "_Skin_AlphaTest" goes to the skinned
    // list, and a blended prefix wins over a "test" later in the name.
    const char* pszShader = ShaderNameOf(pkGeometry);
    if (TextBeginsWithNoCase("_Skin", pszShader) || TextBeginsWithNoCase("_BSkin", pszShader))
        m_avecLists[LIST_SKINNED].push_back(pkGeometry);
    else if (TextBeginsWithNoCase("_Part", pszShader))
        return true;
    else if (IsDepthBlended(pszShader))
        m_avecLists[LIST_ALPHA_BLEND].push_back(pkGeometry);
    else if (ContainsTestUpperCase(pszShader))
        m_avecLists[LIST_ALPHA_TEST].push_back(pkGeometry);
    else
        m_avecLists[LIST_PLAIN].push_back(pkGeometry);
    return true;
}

void CRenderZAccumulator::FinishAccumulating()
{
    if (!m_pkCamera)
        return;
    NiRenderer* pkRenderer = m_pkCamera->GetRenderer();
    static const TList s_aeOrder[] = {LIST_PLAIN,  LIST_SKINNED, LIST_ALPHA_TEST, LIST_TRUNKS,
                                      LIST_LEAVES, LIST_WALLS,   LIST_ALPHA_BLEND};
    for (TList eList : s_aeOrder) {
        std::vector<NiGeometry*>& vecList = m_avecLists[eList];
        if (eList == LIST_WALLS && !vecList.empty()) {
            const uint32_t uMask = GetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE);
            for (NiGeometry* pkGeometry : vecList) {
                EnableWallClipPlanes(pkRenderer, pkGeometry);
                DrawWithTechnique(pkGeometry, TechniqueOf(eList), pkRenderer);
            }
            // Clears bits 1 and 2, the walls' two planes, from the mask read before the first
            // wall: 7 becomes 1. Otherwise the blended list, drawn next, would be cut by the last
            // wall's planes.
            SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE, uMask & ~6u);
        } else {
            for (NiGeometry* pkGeometry : vecList)
                DrawWithTechnique(pkGeometry, TechniqueOf(eList), pkRenderer);
        }
    }
    for (std::vector<NiGeometry*>& vecList : m_avecLists)
        vecList.clear();
    m_pkCamera = nullptr;
}
