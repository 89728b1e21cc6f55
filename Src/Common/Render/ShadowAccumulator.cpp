/*
 * Sorts shadow casters into bins during the cull and draws them bin by bin when the pass finishes.
 * StartAccumulating empties the bins, RegisterObject fills them, and FinishAccumulating draws and
 * empties them again. Plain, skinned and alpha-tested geometry goes through CCasterBatch, which
 * batches on the Direct3D renderer and draws singly elsewhere; the other bins are drawn one
 * geometry at a time. The trapezoid transform is used while walls are registered, so it has to be
 * set before the cull, not just before the finish.
 */
#include "Src/Common/Render/ShadowAccumulator.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Render/SorterSupport.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiParticles.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriStrips.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "platform/gpu/GpuTypes.h"

NI_IMPLEMENT_CLASS(CShadowAccumulator, NiAccumulator)

namespace
{
// Case-sensitive, unlike the shader name tests; geometry without a name matches nothing.
bool NameBegins(const NiGeometry* pkGeometry, const char* pszPrefix)
{
    const char* pszName = pkGeometry->GetName();
    return pszName && strncmp(pszName, pszPrefix, strlen(pszPrefix)) == 0;
}

bool HasRendererData(const NiGeometry* pkGeometry)
{
    const NiGeometryData* pkData = pkGeometry->GetModelData();
    return pkData && pkData->GetRendererData();
}

// One partition with renderer data is enough. Without a skin instance or a skin partition the
// answer is false.
bool SkinHasRendererData(const NiGeometry* pkGeometry)
{
    const NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    const NiSkinPartition* pkPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    if (!pkPartition)
        return false;
    for (uint32_t i = 0; i < pkPartition->GetPartitionCount(); i++)
        if (pkPartition->GetPartitions()[i].m_pkRendererData)
            return true;
    return false;
}

const NiAlphaProperty* AlphaOf(const NiGeometry* pkGeometry)
{
    const NiPropertySet* pkSet = pkGeometry->GetPropertySet();
    return pkSet ? static_cast<const NiAlphaProperty*>(pkSet->GetProperty(NiProperty::ALPHA)) : nullptr;
}

const NiTexturingProperty* TexturingOf(const NiGeometry* pkGeometry)
{
    const NiPropertySet* pkSet = pkGeometry->GetPropertySet();
    return pkSet ? static_cast<const NiTexturingProperty*>(pkSet->GetProperty(NiProperty::TEXTURING)) : nullptr;
}

const NiTexture* BaseTextureOf(const NiGeometry* pkGeometry)
{
    const NiTexturingProperty* pkTexturing = TexturingOf(pkGeometry);
    return pkTexturing ? pkTexturing->GetBaseTexture() : nullptr;
}

bool IsEmbellishment(const char* pszShader)
{
    static const char* const s_apszPrefixes[] = {"_Embel_AlphaTest", "_Embel_AlphaBlend", "_Embel_Tree_AlphaTest",
                                                 "_Embel_Tree_AlphaBlend"};
    for (const char* pszPrefix : s_apszPrefixes)
        if (TextBeginsWithNoCase(pszPrefix, pszShader))
            return true;
    return false;
}

// The device's alpha reference from the geometry's alpha test.
void SetAlphaReference(NiGeometry* pkGeometry, NiDX9Renderer* pkRenderer)
{
    // Geometry without an alpha property would leave the device's reference as it was. The
    // alpha-test bin holds none, since RegisterObject asks for the property first.
    if (const NiAlphaProperty* pkAlpha = AlphaOf(pkGeometry))
        SetDeviceRenderState(pkRenderer, GpuRS::ALPHAREF, pkAlpha->GetTestRef());
}

// A batch on the Direct3D renderer; elsewhere each geometry drawn alone
// with the technique.
class CCasterBatch
{
public:
    // The first geometry's property and effect sets stand for the whole batch, so only geometry
    // that can share them belongs in it. m_kSwap is constructed before the body runs and is
    // therefore in place when BeginBatch is called.
    CCasterBatch(NiRenderer* pkRenderer, NiGeometry* pkFirst, const char* pszTechnique)
        : m_pkRenderer(pkRenderer), m_pkDX9(DynamicCast<NiDX9Renderer>(pkRenderer)), m_pszTechnique(pszTechnique),
          m_kSwap(pkFirst, pszTechnique)
    {
        if (m_pkDX9)
            m_pkDX9->BeginBatch(pkFirst->GetPropertySet(), pkFirst->GetEffectSet());
    }
    // On Direct3D only strips and shapes enter the batch; elsewhere the geometry is drawn at once,
    // whatever its type.
    void Add(NiGeometry* pkGeometry)
    {
        if (!m_pkDX9) {
            DrawWithTechnique(pkGeometry, m_pszTechnique, m_pkRenderer);
        } else if (auto* pkStrips = DynamicCast<NiTriStrips>(pkGeometry)) {
            m_pkDX9->BatchRenderStrips(pkStrips);
        } else if (auto* pkShape = DynamicCast<NiTriShape>(pkGeometry)) {
            m_pkDX9->BatchRenderShape(pkShape);
        }
    }
    // Has to follow the last Add, while the object still lives. Without Direct3D there is nothing
    // left to do and the callback is not used.
    void End(NiDX9Renderer::BatchCallback pfnCallback)
    {
        if (m_pkDX9)
            m_pkDX9->EndBatchWithCallback(pfnCallback);
    }

private:
    NiRenderer* m_pkRenderer;
    NiDX9Renderer* m_pkDX9;
    const char* m_pszTechnique;
    CShaderSwap m_kSwap;
};
}  // namespace

CShadowAccumulator::CShadowAccumulator()
{
    // Starts as the identity: the indices divisible by 5 (0, 5, 10, 15) are the diagonal of a 4 x
    // 4 matrix. Until SetTrapezoidTransform is called, walls are clipped by the plain view
    // projection.
    for (int i = 0; i < 16; i++)
        m_afTrapezoid[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// The clone starts with empty bins and the identity transform; neither the casters nor the
// trapezoid are carried over.
NiObject* CShadowAccumulator::CreateClone(NiCloneContext& context)
{
    CShadowAccumulator* pkClone = new CShadowAccumulator;
    context.m_CloneMap.SetAt(this, pkClone);
    return pkClone;
}

void CShadowAccumulator::SetTrapezoidTransform(const float afN[16])
{
    memcpy(m_afTrapezoid, afN, sizeof(m_afTrapezoid));
}

bool CShadowAccumulator::StartAccumulating(NiCamera* pkCamera)
{
    const bool bTaken = NiAccumulator::StartAccumulating(pkCamera);
    // The bins are emptied whatever the base class answered, so no pointer from an earlier pass is
    // left in them.
    for (std::vector<NiGeometry*>& vecBin : m_avecBins)
        vecBin.clear();
    return bTaken;
}

bool CShadowAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    if (!pkGeometry || RenderingWaterReflections() || pkGeometry->GetAppCulled())
        return true;
    CMapObject* pOwner = OwnerMapObject(pkGeometry);
    if (pOwner && pOwner->IsFogHidden() && pOwner->GetAlpha() < 0.51f)
        return true;
    const int32_t iClass = pkGeometry->GetRenderClass();
    // Leaves and trunks are taken only without an owning map object. No return is needed here: the
    // class cannot also be 10, and the owner test below ends the call.
    if (!pOwner && HasRendererData(pkGeometry)) {
        if (iClass == 7 || iClass == 8)
            m_avecBins[BIN_LEAVES].push_back(pkGeometry);
        else if (iClass == 9)
            m_avecBins[BIN_TRUNK].push_back(pkGeometry);
    }
    // Stands before the owner test, so class 10 casts with or without an owner and is not subject
    // to the "shadow" value or the no-shadow flag.
    if (iClass == 10) {
        m_avecBins[BIN_CLIFF].push_back(pkGeometry);
        return true;
    }
    if (!pOwner)
        return true;
    const bool bWall = IsObjectOfClass(pOwner, "CWall");
    SetWallFlag(pkGeometry, bWall);
    if (bWall) {
        float afViewProjection[16], afClip[16];
        CurrentViewProjection(m_pkCamera ? m_pkCamera->GetRenderer() : nullptr, afViewProjection);
        // The planes have to fit the space the casters are drawn in, so the trapezoid is combined
        // with the view projection first.
        MultiplyMatrix4(afViewProjection, m_afTrapezoid, afClip);
        SetWallClipPlanes(pOwner, pkGeometry, afClip);
    }
    if (pOwner->GetChangeFlags() & CMapObject::CHANGE_NO_SHADOW)
        return true;
    // Skinned geometry may keep its renderer data in the skin partitions alone, so both places are
    // asked before it is dropped.
    if (!HasRendererData(pkGeometry) && !SkinHasRendererData(pkGeometry))
        return true;
    if (DynamicCast<NiParticles>(pkGeometry))
        return true;
    int_ kShadow;
    // Only a value of 0 that was actually found drops the geometry; without the variable it goes
    // on to the tests below.
    if (GetVarFromNode(pkGeometry, CQSID("shadow"), kShadow) && kShadow.m_iValue == 0)
        return true;
    if (HasWallFlag(pkGeometry))
        m_avecBins[BIN_WALL].push_back(pkGeometry);
    else if (NameBegins(pkGeometry, "light_range"))
        return true;
    if (NameBegins(pkGeometry, "frond")) {
        m_avecBins[BIN_FROND].push_back(pkGeometry);
        return true;
    }
    if (NameBegins(pkGeometry, "tree_bb")) {
        m_avecBins[BIN_TREE_BILLBOARD].push_back(pkGeometry);
        return true;
    }
    const char* pszShader = ShaderNameOf(pkGeometry);
    if (TextBeginsWithNoCase("_Skin", pszShader) || TextBeginsWithNoCase("_BSkin", pszShader)) {
        m_avecBins[BIN_SKIN].push_back(pkGeometry);
        return true;
    }
    if (IsEmbellishment(pszShader)) {
        m_avecBins[BIN_EMBELLISHMENT].push_back(pkGeometry);
        return true;
    }
    const NiAlphaProperty* pkAlpha = AlphaOf(pkGeometry);
    // Tested after the skin and embellishment names, so those keep their own techniques even with
    // this bit set.
    if (pkAlpha && (pkAlpha->GetFlags() & 0x200)) {
        m_avecBins[BIN_ALPHA_TEST].push_back(pkGeometry);
        return true;
    }
    // Comes after the alpha test, so geometry with these shaders is dropped only when the 0x200
    // bit is clear.
    if (TextBeginsWithNoCase("_Misc_Trans", pszShader) || TextBeginsWithNoCase("_Effect_Teleport", pszShader))
        return true;
    m_avecBins[BIN_PLAIN].push_back(pkGeometry);
    return true;
}

void CShadowAccumulator::DrawBatched(std::vector<NiGeometry*>& vecBin, const char* pszTechnique)
{
    // The batch takes its states from front(), which needs at least one geometry.
    if (vecBin.empty())
        return;
    m_uBatches++;
    CCasterBatch kBatch(m_pkCamera->GetRenderer(), vecBin.front(), pszTechnique);
    for (NiGeometry* pkGeometry : vecBin)
        kBatch.Add(pkGeometry);
    kBatch.End(nullptr);
}

void CShadowAccumulator::DrawAlphaTestedRuns()
{
    std::vector<NiGeometry*>& vecBin = m_avecBins[BIN_ALPHA_TEST];
    // Equal base textures become neighbours; one without a texture last.
    std::stable_sort(vecBin.begin(), vecBin.end(), [](const NiGeometry* a, const NiGeometry* b) {
        // A shared texturing property means the same base texture, so the two rank as equal
        // without a further look.
        if (TexturingOf(a) == TexturingOf(b))
            return false;
        const NiTexture* pkA = BaseTextureOf(a);
        const NiTexture* pkB = BaseTextureOf(b);
        // True only when a has a texture and b has none. Two without a texture rank as equal,
        // which keeps the ordering consistent for the sort.
        if (!pkA || !pkB)
            return pkA && !pkB;
        // std::less gives a total order even for pointers to unrelated objects, which the built-in
        // comparison does not promise.
        return std::less<const NiTexture*>()(pkA, pkB);
    });
    size_t uStart = 0;
    while (uStart < vecBin.size()) {
        size_t uEnd = uStart + 1;
        const NiTexture* pkTexture = BaseTextureOf(vecBin[uStart]);
        // A run grows while the base texture stays the same. With textures B, A, none, A and A
        // ordered before B, the sort gives A, A, B, none, and the runs are 0 to 2, 2 to 3 and 3 to
        // 4: three batches.
        while (uEnd < vecBin.size() && (TexturingOf(vecBin[uEnd]) == TexturingOf(vecBin[uStart]) ||
                                        BaseTextureOf(vecBin[uEnd]) == pkTexture))
            uEnd++;
        m_uBatches++;
        CCasterBatch kBatch(m_pkCamera->GetRenderer(), vecBin[uStart], "AlphaShadows1");
        for (size_t i = uStart; i < uEnd; i++)
            kBatch.Add(vecBin[i]);
        // Geometry in one run shares a texture but may differ in its test reference, so the
        // reference is set through the callback and not once for the run.
        kBatch.End(&SetAlphaReference);
        uStart = uEnd;
    }
}

void CShadowAccumulator::FinishAccumulating()
{
    if (!m_pkCamera)
        return;
    NiRenderer* pkRenderer = m_pkCamera->GetRenderer();
    // Reset only once a camera is known; a finish without one keeps the previous count.
    m_uBatches = 0;
    DrawBatched(m_avecBins[BIN_PLAIN], "AlphaShadows");
    for (NiGeometry* pkGeometry : m_avecBins[BIN_CLIFF])
        DrawWithTechnique(pkGeometry, "AlphaShadowsCliffs", pkRenderer);
    DrawBatched(m_avecBins[BIN_SKIN], "AlphaShadowsSkin");
    // In Direct3D 9 the value 1 turns culling off, so triangles cast from both sides.
    SetDeviceRenderState(pkRenderer, GpuRS::CULLMODE, 1);
    // Fronds are drawn with the shader they already carry, with no technique put in its place.
    for (NiGeometry* pkGeometry : m_avecBins[BIN_FROND])
        pkGeometry->Render(pkRenderer);
    for (NiGeometry* pkGeometry : m_avecBins[BIN_TREE_BILLBOARD])
        DrawWithTechnique(pkGeometry, "AlphaShadows1", pkRenderer);
    for (NiGeometry* pkGeometry : m_avecBins[BIN_EMBELLISHMENT])
        DrawWithTechnique(pkGeometry, "AlphaShadowsTest", pkRenderer);
    for (TBin eBin : {BIN_LEAVES, BIN_TRUNK}) {
        const char* pszTechnique = eBin == BIN_LEAVES ? "AlphaShadowsLeaves" : "AlphaShadowsTrunk";
        for (NiGeometry* pkGeometry : m_avecBins[eBin]) {
            // Vertex colours alone changed: not for the shadow draw.
            NiGeometryData* pkData = pkGeometry->GetModelData();
            // Looks at the low 12 bits only. Flags of 0x1004 count as colours only: they become
            // 0x1000 for this draw and get the 4 back afterwards, so the colour change is still
            // pending for a later draw. Flags of 0x0005 are left alone.
            const bool bColoursOnly = pkData && (pkData->GetDirtyFlags() & 0xFFF) == 4;
            if (bColoursOnly)
                pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() & ~0xFFFu));
            DrawWithTechnique(pkGeometry, pszTechnique, pkRenderer);
            // The flags are read afresh, so whatever the draw changed in the other bits is kept.
            if (bColoursOnly)
                pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() | 4u));
        }
    }
    DrawAlphaTestedRuns();
    if (!m_avecBins[BIN_WALL].empty()) {
        const uint32_t uMask = GetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE);
        for (NiGeometry* pkGeometry : m_avecBins[BIN_WALL]) {
            EnableWallClipPlanes(pkRenderer, pkGeometry);
            DrawWithTechnique(pkGeometry, "AlphaShadows", pkRenderer);
        }
        // Switches off the two wall planes and keeps the other bits as they were before the first
        // wall.
        SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE, uMask & ~6u);
    }
    for (std::vector<NiGeometry*>& vecBin : m_avecBins)
        vecBin.clear();
    // With the camera gone, a second finish returns at the top until a new pass is started.
    m_pkCamera = nullptr;
}
