/*
 * Draws many short-lived copies of an effect model through one geometry batch per holder. SetModel
 * loads a model and has BuildBatch replicate its shape; adding an instance then usually just marks
 * the holder dirty. UpdateInstances deletes expired instances and, if something changed, rebuilds
 * the float arrays, bound and active counts through the virtual UpdateBatch; otherwise the kinds
 * refresh no more than the shader time or the values that moved. A muzzle flash also hangs a light
 * under its node and puts a glow in a billboard holder, and takes both away when it is destroyed.
 */
#include "Src/Game/Presentation/InstanceHolders.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Src/Common/Models/FlashLights.h"
#include "Src/Common/Render/RenderClasses.h"
#include "Src/Game/Presentation/ShotInstancing.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/scenegraph/SceneCopy.h"
#include "library/scenegraph/ScenePath.h"
#include "library/scenegraph/SceneTraversal.h"
#include "library/shell/scene/InstancedGeometry.h"

namespace
{
constexpr int32_t SHOT_RENDER_GROUP = 20;
constexpr uint32_t SHOT_TOTAL_LIMIT = 65535;

float ShotSceneTime()
{
    return IShotScene::Get().GetTime();
}

// Tells whether two descriptors can share a batch, which has one material for all its copies. Two
// unset colours match; alpha counts only if bAlpha is true, and the comparison is exact.
bool SameShotEmit(const TShotColor& a, const TShotColor& b, bool bAlpha)
{
    if (a.IsSet() != b.IsSet())
        return false;
    if (!a.IsSet())
        return true;
    return a.r == b.r && a.g == b.g && a.b == b.b && (!bAlpha || a.a == b.a);
}

void SetShotEmissive(NiTriShape* pkBatch, const TShotColor& kEmit)
{
    if (!pkBatch || !kEmit.IsSet())
        return;
    // The batch shares the model's properties: its material becomes its own
    // copy, so holders of other colours keep theirs.
    auto* pkShared = static_cast<NiMaterialProperty*>(pkBatch->GetPropertyByType(NiProperty::MATERIAL));
    // Cloned before the shared property is removed from the batch, since the removal may release
    // it. A batch with no material gets a fresh one.
    RefPtr<NiMaterialProperty> spMaterial =
        pkShared ? static_cast<NiMaterialProperty*>(pkShared->Clone()) : new NiMaterialProperty;
    if (pkShared)
        pkBatch->RemovePropertyByType(NiProperty::MATERIAL);
    spMaterial->SetEmittance(Color(kEmit.r, kEmit.g, kEmit.b));
    pkBatch->AttachProperty(spMaterial);
}

// The replicated data as dynamic data of the same arrays: static data has
// no active counts, and every copy would be drawn.
void UseShotDynamicData(NiTriShape* pkBatch)
{
    auto* pkStatic = static_cast<NiTriShapeData*>(pkBatch->GetModelData());
    const uint16_t usVertices = pkStatic->GetVertexCount();
    const uint16_t usTriangles = pkStatic->GetTriangleCount();
    const uint16_t usSets = pkStatic->GetTextureSets();
    // A missing or empty source array yields null, so a shape without normals or colours stays
    // without them.
    auto Copy = [](const auto* pSource, size_t uCount) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(pSource)>>;
        if (!pSource || uCount == 0)
            return static_cast<T*>(nullptr);
        T* pOut = static_cast<T*>(NiContainerAlloc(sizeof(T) * uCount));
        std::copy(pSource, pSource + uCount, pOut);
        return pOut;
    };
    auto* pkDynamic = new NiTriShapeDynamicData(
        usVertices, Copy(pkStatic->GetVertices(), usVertices), Copy(pkStatic->GetNormals(), usVertices),
        Copy(pkStatic->GetColors(), usVertices), Copy(pkStatic->GetTextures(), size_t(usVertices) * usSets), usSets, 0,
        usTriangles, Copy(pkStatic->GetTriList(), 3u * size_t(usTriangles)));
    pkDynamic->SetBound(pkStatic->GetBound());
    pkDynamic->SetActiveVertexCount(usVertices);
    pkDynamic->SetActiveTriangleCount(usTriangles);
    pkBatch->SetModelData(pkDynamic);
}

// The first geometry in scene order, not descending under billboard nodes.
int FirstShotShapeCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    if (::DynamicCast<NiBillboardNode>(pkObject))
        return 2;
    if (auto* pkGeometry = ::DynamicCast<NiGeometry>(pkObject)) {
        *static_cast<NiGeometry**>(pvUserData) = pkGeometry;
        return 0;
    }
    return 1;
}

int FirstBillboardNodeCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    if (auto* pkNode = ::DynamicCast<NiBillboardNode>(pkObject)) {
        *static_cast<NiNode**>(pvUserData) = pkNode;
        return 0;
    }
    return 1;
}
}  // namespace

void TShotBox::Add(const Point3& p)
{
    m_kMin = Point3(std::min(m_kMin.x, p.x), std::min(m_kMin.y, p.y), std::min(m_kMin.z, p.z));
    m_kMax = Point3(std::max(m_kMax.x, p.x), std::max(m_kMax.y, p.y), std::max(m_kMax.z, p.z));
}

// ------------------------------------------------------------ the base

CInstanceHolder::CInstance::CInstance(CShotDesc* pDesc, const void* pOwner) : m_pOwner(pOwner), m_pDesc(pDesc)
{
    // m_iLive counts a descriptor's live instances, and the destructor lowers it again. The
    // descriptor must therefore outlive its instances.
    if (m_pDesc)
        ++m_pDesc->m_iLive;
}

CInstanceHolder::CInstance::~CInstance()
{
    if (m_pDesc)
        --m_pDesc->m_iLive;
}

CInstanceHolder::~CInstanceHolder()
{
    for (CInstance* p : m_Instances)
        delete p;
    m_Instances.clear();
    DetachFromScene();
}

// Drops every instance, attaches the batch if it is not in the scene yet and rebuilds at once,
// which sets zero counts and culls the batch.
void CInstanceHolder::Reset(float fTime)
{
    std::vector<CInstance*> kOld;
    // The list is emptied before any destructor runs, because destroying a flash calls into a
    // billboard holder.
    kOld.swap(m_Instances);
    for (CInstance* p : kOld)
        delete p;
    AttachToScene();
    m_bDirty = 1;
    UpdateBatch(fTime, true);
}

// Replaces the batch but keeps the instances. If the name is empty or no batch can be built, the
// slot count is 0 and the kinds refuse new instances. A new batch starts with all copies active,
// so an UpdateBatch, for instance through Reset, has to follow to match the counts to the
// instances.
void CInstanceHolder::SetModel(const char* pszFileName)
{
    DetachFromScene();
    m_spBatch = nullptr;
    m_uSlots = 0;
    NiNode* pkModel = pszFileName && *pszFileName ? IShotScene::Get().GetModel(pszFileName) : nullptr;
    if (pkModel)
        BuildBatch(pkModel);
    if (!m_spBatch) {
        m_uSlots = 0;
        return;
    }
    AttachToScene();
}

NiGeometry* CInstanceHolder::FindShape(NiNode* pkModel)
{
    NiGeometry* pkShape = nullptr;
    TraverseScene(pkModel, &FindFirstGeometryCallback, nullptr, &pkShape);
    return pkShape;
}

// Repeats one triangle shape into a batch and stores the per-copy counts that UpdateBatch
// multiplies by. On failure the slot count stays 0 and m_spBatch is not touched.
bool CInstanceHolder::ReplicateShape(NiGeometry* pkShape, uint32_t uCapacity)
{
    auto* pkTemplate = ::DynamicCast<NiTriShape>(pkShape);
    auto* pkData = pkTemplate ? ::DynamicCast<NiTriShapeData>(pkTemplate->GetModelData()) : nullptr;
    m_uSlots = 0;
    if (!pkData || pkData->GetVertexCount() == 0 || pkData->GetTriangleCount() == 0)
        return false;
    m_usVertices = pkData->GetVertexCount();
    m_usTriangles = pkData->GetTriangleCount();
    // The smallest limit wins. With 1000 vertices, 1200 triangles and a capacity of 64, 65535 /
    // 1000 gives 65 and 65535 / 1200 gives 54, so the batch has 54 slots. The zero check above
    // protects both divisions.
    uint32_t uSlots = std::min({uCapacity, SHOT_TOTAL_LIMIT / m_usVertices, SHOT_TOTAL_LIMIT / m_usTriangles});
    if (uSlots < uCapacity)
        LogPrintf("FX", "Shot batch of %u vertices and %u triangles holds %u instances\r\n", unsigned(m_usVertices),
                  unsigned(m_usTriangles), unsigned(uSlots));
    if (uSlots == 0)
        return false;
    NiTriShape* pkBatch = CreateInstancedGeometry(pkTemplate, uSlots);
    if (!pkBatch)
        return false;
    UseShotDynamicData(pkBatch);
    m_spBatch = pkBatch;
    m_uSlots = uSlots;
    // The model's technique places the copies (kinds with their own set
    // theirs after this).
    if (pkTemplate->GetShader())
        m_spBatch->SetShader(pkTemplate->GetShader());
    m_spBatch->SetRenderClass(SHOT_RENDER_GROUP);
    SetInteger("rs_vc", int(uSlots * m_usVertices));
    SetInteger("rs_tc", int(uSlots * m_usTriangles));
    return true;
}

void CInstanceHolder::BuildBatch(NiNode* pkModel)
{
    ReplicateShape(FindShape(pkModel), 0xFFFFu);
}

// A batch that already has a parent is left alone. Without an object root the batch stays detached
// until a later call, such as the one in Reset.
void CInstanceHolder::AttachToScene()
{
    if (!m_spBatch || m_spBatch->GetParent())
        return;
    NiNode* pkRoot = IShotScene::Get().GetObjectRoot();
    if (!pkRoot)
        return;
    pkRoot->AttachChild(m_spBatch);
    m_spBatch->Update(ShotSceneTime(), true);
    m_spBatch->UpdateProperties();
}

void CInstanceHolder::DetachFromScene()
{
    if (m_spBatch && m_spBatch->GetParent())
        m_spBatch->GetParent()->DetachChild(m_spBatch);
}

// The box of all instances gives the centre, then the farthest instance gives the radius, with one
// square root at the end. A shot from (0, 0, 0) to (10, 0, 0) has its centre at (5, 0, 0) and
// radius 5.
SphereBound CInstanceHolder::ComputeBound(float fTime) const
{
    TShotBox kBox;
    for (const CInstance* p : m_Instances)
        p->ExtendBox(kBox, fTime);
    if (kBox.IsEmpty())
        return SphereBound(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    const Point3 kCentre = (kBox.m_kMin + kBox.m_kMax) * 0.5f;
    float fMax = 0.0f;
    for (const CInstance* p : m_Instances)
        fMax = std::max(fMax, p->MaxDistanceSquared(kCentre, fTime));
    return SphereBound(kCentre, std::sqrt(fMax));
}

// Common last step for the kinds, after they have written their floats. The dirty flag is cleared
// even without a batch, so the rebuild is not repeated on each update.
void CInstanceHolder::UpdateBatch(float fTime, bool bRecomputeBound)
{
    m_bDirty = 0;
    if (!m_spBatch)
        return;
    if (bRecomputeBound) {
        SphereBound kBound = ComputeBound(fTime);
        // An empty holder keeps radius 0; a shot's radius of 5 becomes 10 with its extra radius of
        // 5.
        if (kBound.m_fRadius > 0.0f)
            kBound.m_fRadius += GetExtraRadius();
        m_spBatch->GetModelData()->SetBound(kBound);
        m_spBatch->SetWorldBound(kBound);
    }
    auto* pkData = static_cast<NiTriShapeData*>(m_spBatch->GetModelData());
    const uint32_t uCount = uint32_t(m_Instances.size());
    // Limits drawing to the live copies: 3 instances of 24 vertices make 72 active vertices. The
    // narrowing fits because AddInstance stops at the slot count, which keeps the totals within
    // 65535.
    pkData->SetActiveVertexCount(uint16_t(uCount * m_usVertices));
    pkData->SetActiveTriangleCount(uint16_t(uCount * m_usTriangles));
    m_spBatch->SetAppCulled(uCount == 0);
}

// Rebuilds if an instance expired or an earlier change set the dirty flag. True tells the
// overriding kinds that the batch is fresh, so they can skip their lighter update.
bool CInstanceHolder::UpdateInstances(float fTime)
{
    bool bDeleted = false;
    for (size_t i = 0; i < m_Instances.size();) {
        if (m_Instances[i]->IsAlive(fTime)) {
            ++i;
            continue;
        }
        CInstance* p = m_Instances[i];
        // The index stays put after an erase: if the second of three has expired, the third moves
        // to index 1 and is tested next.
        m_Instances.erase(m_Instances.begin() + std::ptrdiff_t(i));
        delete p;
        bDeleted = true;
    }
    if (!bDeleted && !m_bDirty)
        return false;
    UpdateBatch(fTime, true);
    return true;
}

// Takes ownership in every case: a refused instance is deleted, so the caller must not touch it
// after false. A negative time leaves the rebuild to the next UpdateInstances, so several adds
// share one.
bool CInstanceHolder::AddInstance(CInstance* pInstance, float fTime)
{
    if (!pInstance)
        return false;
    if (m_Instances.size() >= GetCapacity()) {
        delete pInstance;
        return false;
    }
    m_Instances.push_back(pInstance);
    if (fTime >= 0.0f)
        UpdateBatch(fTime, true);
    else
        m_bDirty = 1;
    // Comes last, once the instance is in the list, so a refused flash never gets a light or a
    // glow.
    pInstance->OnAdded();
    return true;
}

void CInstanceHolder::DropInstance(CInstance* pInstance, float fTime)
{
    // Searches by address alone, so a pointer that is not in this list is ignored without being
    // read.
    auto it = std::find(m_Instances.begin(), m_Instances.end(), pInstance);
    if (it == m_Instances.end())
        return;
    m_Instances.erase(it);
    delete pInstance;
    if (fTime >= 0.0f)
        UpdateBatch(fTime, true);
    else
        m_bDirty = 1;
}

// Returns how many instances were removed. A null owner matches instances created without one,
// which includes every trace.
int CInstanceHolder::DropOwner(const void* pOwner, float fTime)
{
    std::vector<CInstance*> kDropped;
    for (size_t i = 0; i < m_Instances.size();) {
        if (m_Instances[i]->m_pOwner == pOwner) {
            kDropped.push_back(m_Instances[i]);
            m_Instances.erase(m_Instances.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // Deleted after the list is consistent: a flash drops its glow from
    // another holder.
    for (CInstance* p : kDropped)
        delete p;
    if (!kDropped.empty()) {
        if (fTime >= 0.0f)
            UpdateBatch(fTime, true);
        else
            m_bDirty = 1;
    }
    return int(kDropped.size());
}

void CInstanceHolder::SetFloats(const char* pszName, const std::vector<float>& kValues)
{
    if (!m_spBatch)
        return;
    const CQSID sidName(pszName, true);
    auto* pkData = ::DynamicCast<NiFloatsExtraData>(m_spBatch->GetExtraData(sidName));
    if (!pkData) {
        m_spBatch->RemoveExtraData(sidName);
        pkData = new NiFloatsExtraData;
        m_spBatch->AddExtraDataNamed(sidName, pkData);
    }
    pkData->SetArray(uint32_t(kValues.size()), kValues.empty() ? nullptr : kValues.data());
}

void CInstanceHolder::SetFloat(const char* pszName, float fValue)
{
    if (!m_spBatch)
        return;
    const CQSID sidName(pszName, true);
    auto* pkData = ::DynamicCast<NiFloatExtraData>(m_spBatch->GetExtraData(sidName));
    if (!pkData) {
        m_spBatch->RemoveExtraData(sidName);
        pkData = new NiFloatExtraData(fValue);
        m_spBatch->AddExtraDataNamed(sidName, pkData);
    }
    pkData->SetValue(fValue);
}

void CInstanceHolder::SetInteger(const char* pszName, int iValue)
{
    if (!m_spBatch)
        return;
    const CQSID sidName(pszName, true);
    m_spBatch->RemoveExtraData(sidName);
    m_spBatch->AddExtraDataNamed(sidName, new NiIntegerExtraData(iValue));
}

// ------------------------------------------------------------ tracers

CTraceHolder::CTrace::CTrace(CTraceDesc* pDesc, const Point3& kA, const Point3& kB, float fBirth, float fDeath)
    : CInstance(pDesc, nullptr), m_kA(kA), m_kB(kB), m_fTailSpeed(pDesc->m_fTailSpeed),
      m_fHeadSpeed(pDesc->m_fHeadSpeed), m_fBirth(fBirth), m_fDeath(fDeath)
{
}

// The tail leaves m_kA at birth and moves towards m_kB. With ends at x = 0 and x = 10, a tail
// speed of 100 and an age of 0.05, it is at x = 5.
Point3 CTraceHolder::CTrace::TailAt(float fTime) const
{
    Point3 kDir = m_kB - m_kA;
    kDir.Unitize();
    return m_kA + kDir * (m_fTailSpeed * (fTime - m_fBirth));
}

// The head starts at m_kB, not at m_kA, and moves on in the same direction: in the same case a
// head speed of 20 puts it at x = 11.
Point3 CTraceHolder::CTrace::HeadAt(float fTime) const
{
    Point3 kDir = m_kB - m_kA;
    kDir.Unitize();
    return m_kB + kDir * (m_fHeadSpeed * (fTime - m_fBirth));
}

void CTraceHolder::CTrace::ExtendBox(TShotBox& kBox, float fTime) const
{
    kBox.Add(TailAt(fTime));
    kBox.Add(HeadAt(m_fDeath));
}

float CTraceHolder::CTrace::MaxDistanceSquared(const Point3& kPoint, float) const
{
    return std::max((m_kA - kPoint).SqrLength(), (m_kB - kPoint).SqrLength());
}

// Width scale and emit colour are set for the whole batch, so a trace that differs in either needs
// another holder. Without m_pDesc nothing is accepted.
bool CTraceHolder::Accepts(const CShotDesc* pDesc) const
{
    auto* pTrace = dynamic_cast<const CTraceDesc*>(pDesc);
    return pTrace && m_pDesc && pTrace->m_fWidthScale == m_pDesc->m_fWidthScale &&
           SameShotEmit(pTrace->m_kEmit, m_pDesc->m_kEmit, true);
}

void CTraceHolder::BuildBatch(NiNode* pkModel)
{
    if (!ReplicateShape(FindShape(pkModel), CAPACITY))
        return;
    SetFloats("vTracePoints", {});
    SetFloat("fTime", 0.0f);
    SetFloat("fWidthScale", m_pDesc ? m_pDesc->m_fWidthScale : 1.0f);
    if (m_pDesc)
        SetShotEmissive(m_spBatch, m_pDesc->m_kEmit);
}

// Writes both ends as they are at fTime, each followed by its speed, and restarts the shader time
// at 0. Speed and time are then enough to carry the ends forward until the next rebuild.
void CTraceHolder::UpdateBatch(float fTime, bool bRecomputeBound)
{
    m_Points.clear();
    for (const CInstance* p : m_Instances) {
        auto* pTrace = static_cast<const CTrace*>(p);
        const Point3 kTail = pTrace->TailAt(fTime);
        const Point3 kHead = pTrace->HeadAt(fTime);
        m_Points.insert(m_Points.end(), {kTail.x, kTail.y, kTail.z, pTrace->m_fTailSpeed, kHead.x, kHead.y, kHead.z,
                                         pTrace->m_fHeadSpeed});
    }
    PublishPoints("vTracePoints", m_Points, fTime);
    CInstanceHolder::UpdateBatch(fTime, bRecomputeBound);
}

bool CTraceHolder::UpdateInstances(float fTime)
{
    if (CInstanceHolder::UpdateInstances(fTime))
        return true;
    // Nothing was rebuilt, so just the shader time moves on: a call at 12.25 after a rebuild at
    // 12.0 sets 0.25.
    AdvancePointsTime(fTime);
    return false;
}

void CTraceHolder::AddTrace(CTraceDesc* pDesc, const Point3& kA, const Point3& kB, float fLife)
{
    if (!pDesc)
        return;
    const float fBirth = ShotSceneTime();
    AddInstance(new CTrace(pDesc, kA, kB, fBirth, fBirth + fLife), -1.0f);
}

// ------------------------------------------------------------ instant shots

CInstantShotHolder::CShot::CShot(CInstantShotDesc* pDesc, const void* pOwner, const Point3& kStart,
                                 const Point3& kEnd, float fBirth)
    : CInstance(pDesc, pOwner), m_kStart(kStart), m_kEnd(kEnd), m_fBirth(fBirth),
      m_fDeath(fBirth + pDesc->DurationFor((kEnd - kStart).Length()))
{
}

void CInstantShotHolder::CShot::ExtendBox(TShotBox& kBox, float) const
{
    kBox.Add(m_kStart);
    kBox.Add(m_kEnd);
}

float CInstantShotHolder::CShot::MaxDistanceSquared(const Point3& kPoint, float) const
{
    return std::max((m_kStart - kPoint).SqrLength(), (m_kEnd - kPoint).SqrLength());
}

// Goes by type alone, since width, timing and colour are written per instance.
bool CInstantShotHolder::Accepts(const CShotDesc* pDesc) const
{
    return dynamic_cast<const CInstantShotDesc*>(pDesc) != nullptr;
}

void CInstantShotHolder::BuildBatch(NiNode* pkModel)
{
    if (!ReplicateShape(FindShape(pkModel), CAPACITY))
        return;
    AssignShaderByName(m_spBatch, "_Shot", 0);
    SetFloats("vShotPoints", {});
    SetFloat("fTime", 0.0f);
}

// Maps the shot's life onto m_fFarDuration, so short and long shots run through the same colours.
// With a life of 0.2, an age of 0.05 and an m_fFarDuration of 0.4, the colour is taken at 0.25 x
// 0.4 = 0.1.
void CInstantShotHolder::WriteColor(const CShot& kShot, float fTime, float* pfOut)
{
    auto* pDesc = static_cast<const CInstantShotDesc*>(kShot.m_pDesc);
    const float fLife = kShot.m_fDeath - kShot.m_fBirth;
    const float fAt = fLife > 0.0f ? (fTime - kShot.m_fBirth) / fLife * pDesc->m_fFarDuration : 0.0f;
    const ColorA kColor = pDesc->ColorAt(fAt);
    pfOut[0] = kColor.r;
    pfOut[1] = kColor.g;
    pfOut[2] = kColor.b;
    pfOut[3] = kColor.a;
}

void CInstantShotHolder::UpdateBatch(float fTime, bool bRecomputeBound)
{
    m_Points.clear();
    for (const CInstance* p : m_Instances) {
        auto* pShot = static_cast<const CShot*>(p);
        auto* pDesc = static_cast<const CInstantShotDesc*>(pShot->m_pDesc);
        const float fLife = pShot->m_fDeath - pShot->m_fBirth;
        const float fLag = pDesc->m_fLag;
        const size_t uAt = m_Points.size();
        // The end rate covers the part of life left after the lag: a life of 0.5, a lag of 0.2 and
        // an m_fTravelEnd of 1 give 1 / (0.5 x 0.8) = 2.5, and the lag time is 0.5 x 0.2 = 0.1.
        // The twelfth float is minus the age at this rebuild, so the shader time minus it is the
        // current age.
        m_Points.insert(m_Points.end(),
                        {pShot->m_kStart.x, pShot->m_kStart.y, pShot->m_kStart.z, pDesc->m_fTravelStart / fLife,
                         pShot->m_kEnd.x, pShot->m_kEnd.y, pShot->m_kEnd.z,
                         pDesc->m_fTravelEnd / (fLife * (1.0f - fLag)), pDesc->m_fDistStart, fLife * fLag,
                         pDesc->m_fWidth, pShot->m_fBirth - fTime, 0.0f, 0.0f, 0.0f, 0.0f});
        // The address is taken after the insert, which may have moved the vector's storage.
        WriteColor(*pShot, fTime, &m_Points[uAt + 12]);
    }
    PublishPoints("vShotPoints", m_Points, fTime);
    CInstanceHolder::UpdateBatch(fTime, bRecomputeBound);
}

bool CInstantShotHolder::UpdateInstances(float fTime)
{
    if (CInstanceHolder::UpdateInstances(fTime))
        return true;
    AdvancePointsTime(fTime);
    // Colour changes with age, so it is rewritten in place while the other floats stay valid; the
    // third shot's colour starts at 2 x 16 + 12 = 44. The size test ensures that rows and
    // instances match.
    if (m_Points.size() == m_Instances.size() * FLOATS && !m_Instances.empty()) {
        for (size_t i = 0; i < m_Instances.size(); ++i)
            WriteColor(*static_cast<const CShot*>(m_Instances[i]), fTime, &m_Points[i * FLOATS + 12]);
        SetFloats("vShotPoints", m_Points);
    }
    return false;
}

void CInstantShotHolder::AddShot(CInstantShotDesc* pDesc, const void* pOwner, const Point3& kStart,
                                 const Point3& kEnd)
{
    if (pDesc)
        AddInstance(new CShot(pDesc, pOwner, kStart, kEnd, ShotSceneTime()), -1.0f);
}

// ------------------------------------------------------------ billboards

CBillboardHolder::CBillboard::CBillboard(CBillboardDesc* pDesc, const void* pOwner, NiAVObject* pkNode)
    : CInstance(pDesc, pOwner), m_pkNode(pkNode)
{
    if (m_pkNode)
        m_pkNode->IncRefCount();
}

CBillboardHolder::CBillboard::~CBillboard()
{
    if (m_pkNode)
        m_pkNode->DecRefCount();
}

// Compares with the previous values so that a billboard at rest causes no rebuild. While it is
// hidden the last position stays and the size is 0.
bool CBillboardHolder::CBillboard::Follow()
{
    const Point3 kOld = m_kPosition;
    const float fOld = m_fSize;
    if (m_bHidden || !m_pkNode) {
        m_fSize = 0.0f;
    } else {
        UpdateWorldChain(m_pkNode);
        m_kPosition = m_pkNode->GetWorldTranslate();
        m_fSize = m_pkNode->GetWorldScale() * static_cast<CBillboardDesc*>(m_pDesc)->m_fScale;
    }
    return kOld != m_kPosition || fOld != m_fSize;
}

bool CBillboardHolder::Accepts(const CShotDesc* pDesc) const
{
    return dynamic_cast<const CBillboardDesc*>(pDesc) != nullptr;
}

// Works on the first billboard node, or on the model's root if there is none. The node is taken
// from its parent and given an identity transform while the shape is replicated, so that its own
// placement plays no part; afterwards it is put back.
void CBillboardHolder::BuildBatch(NiNode* pkModel)
{
    NiNode* pkNode = nullptr;
    TraverseScene(pkModel, &FirstBillboardNodeCallback, nullptr, &pkNode);
    if (!pkNode)
        pkNode = pkModel;
    // Keeps the node alive, since detaching it may drop the last other reference.
    RefPtr<NiNode> spHold = pkNode;
    NiNode* pkParent = pkNode->GetParent();
    if (pkParent)
        pkParent->DetachChild(pkNode);
    const Transform kLocal = pkNode->GetLocalTransform();
    pkNode->SetLocalTransform(Transform());
    pkNode->Update(0.0f, false);
    NiGeometry* pkShape = nullptr;
    TraverseScene(pkNode, &FindFirstGeometryCallback, nullptr, &pkShape);
    if (ReplicateShape(pkShape, CAPACITY)) {
        CopyProperties(m_spBatch, pkNode, false);
        AssignShaderByName(m_spBatch, "_Billboard", 0);
        float fMax = 0.0f;
        const auto* pkData = m_spBatch->GetModelData();
        // One copy's vertices are enough. The sphere is centred on the origin, so it holds however
        // the copy is turned: corners like (1, 1, 0) give a squared length of 2 and a radius of
        // about 1.41.
        for (uint16_t i = 0; i < m_usVertices; ++i)
            fMax = std::max(fMax, pkData->GetVertices()[i].SqrLength());
        m_kUnitBound = SphereBound(Point3(0.0f, 0.0f, 0.0f), std::sqrt(fMax));
        SetFloats("vBillboardPoints", {});
    }
    Transform kRestored = kLocal;
    // A negative scale comes back as its positive value; the rest of the transform returns
    // unchanged.
    kRestored.m_fScale = std::fabs(kRestored.m_fScale);
    pkNode->SetLocalTransform(kRestored);
    if (pkParent) {
        pkParent->AttachChild(pkNode);
        pkParent->Update(0.0f, false);
    }
}

SphereBound CBillboardHolder::ComputeBound(float) const
{
    SphereBound kBound(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    bool bAny = false;
    for (const CInstance* p : m_Instances) {
        auto* pBoard = static_cast<const CBillboard*>(p);
        const SphereBound kOne(m_kUnitBound.m_kCenter + pBoard->m_kPosition, m_kUnitBound.m_fRadius * pBoard->m_fSize);
        // The first sphere is taken as it is. Merging it into the zero sphere would stretch the
        // bound to the world origin.
        if (!bAny)
            kBound = kOne;
        else
            kBound.Merge(kOne);
        bAny = true;
    }
    return kBound;
}

void CBillboardHolder::UpdateBatch(float fTime, bool bRecomputeBound)
{
    m_Points.clear();
    for (const CInstance* p : m_Instances) {
        auto* pBoard = static_cast<const CBillboard*>(p);
        m_Points.insert(m_Points.end(),
                        {pBoard->m_kPosition.x, pBoard->m_kPosition.y, pBoard->m_kPosition.z, pBoard->m_fSize});
    }
    SetFloats("vBillboardPoints", m_Points);
    CInstanceHolder::UpdateBatch(fTime, bRecomputeBound);
}

bool CBillboardHolder::UpdateInstances(float fTime)
{
    bool bMoved = false;
    // Follow runs first so that a rebuild in the base uses current positions; a new billboard has
    // size 0 until then. It stands left of the || so that it is called for each billboard, even
    // after one has moved.
    for (CInstance* p : m_Instances)
        bMoved = static_cast<CBillboard*>(p)->Follow() || bMoved;
    if (CInstanceHolder::UpdateInstances(fTime))
        return true;
    if (!bMoved)
        return false;
    UpdateBatch(fTime, true);
    return true;
}

// ------------------------------------------------------------ muzzle flashes

CMuzzleHolder::CFlash::CFlash(CMuzzleDesc* pDesc, const void* pOwner, NiAVObject* pkNode, float fBirth,
                              float fDuration)
    : CInstance(pDesc, pOwner), m_pkNode(pkNode), m_fBirth(fBirth), m_fDeath(fBirth + fDuration)
{
    if (m_pkNode)
        m_pkNode->IncRefCount();
    TakeFrame();
}

// Undoes OnAdded. The light host is told before the light leaves and again after the node's
// effects are updated, and spParent keeps the node alive through that last call. The glow's holder
// is marked dirty and rebuilds at its next update.
CMuzzleHolder::CFlash::~CFlash()
{
    if (m_spLight) {
        if (NiNode* pkParent = m_spLight->GetParent()) {
            RefPtr<NiNode> spParent = pkParent;
            IFlashLightHost::Get().LightDetaching(*pkParent);
            pkParent->DetachChild(m_spLight);
            pkParent->UpdateEffects();
            IFlashLightHost::Get().LightDetached(*pkParent);
        }
        m_spLight = nullptr;
    }
    if (m_pGlow && m_pGlowHolder)
        m_pGlowHolder->DropInstance(m_pGlow, -1.0f);
    if (m_pkNode)
        m_pkNode->DecRefCount();
}

bool CMuzzleHolder::CFlash::TakeFrame()
{
    if (!m_pkNode)
        return false;
    const Matrix3& kWorld = m_pkNode->GetWorldRotate();
    Matrix3 kRotate;
    // The columns become the node's third axis, minus its first and minus its second. An identity
    // rotation gives (0, 0, 1), (-1, 0, 0) and (0, -1, 0), which is still a proper rotation.
    kRotate.SetColumns(kWorld.GetColumn(2), -kWorld.GetColumn(0), -kWorld.GetColumn(1));
    const Point3 kTranslate = m_pkNode->GetWorldTranslate();
    const float fScale = m_pkNode->GetWorldScale() * static_cast<CMuzzleDesc*>(m_pDesc)->m_fScale;
    bool bSame = kTranslate == m_kTranslate && fScale == m_fScale;
    for (int r = 0; r < 3 && bSame; ++r)
        for (int c = 0; c < 3 && bSame; ++c)
            bSame = kRotate.GetEntry(r, c) == m_kRotate.GetEntry(r, c);
    m_kRotate = kRotate;
    m_kTranslate = kTranslate;
    m_fScale = fScale;
    return !bSame;
}

// Time is cut into periods of 1 / frequency, each lit for its first part. At a frequency of 20 and
// an age of 0.12 the period is floor(2.4) = 2, which began at 0.1. With an active fraction drawn
// as 0.5 it is lit for 0.025, so the flash is lit now, 0.02 into the period, and dark at an age of
// 0.13.
bool CMuzzleHolder::CFlash::Flicker(float fTime)
{
    auto* pDesc = static_cast<CMuzzleDesc*>(m_pDesc);
    const float fFrequency = pDesc->m_fFrequency;
    const float fAge = fTime - m_fBirth;
    const float fPeriods = fFrequency > 0.0f ? std::floor(fFrequency * fAge) : 0.0f;
    // The cap keeps the conversion within the range of int.
    const int iPeriod = fPeriods > 0.0f ? int(std::min(fPeriods, 2.0e9f)) : 0;
    bool bChanged = false;
    // Draws are made once per period. m_iPeriod starts at -1, so the first call draws, and a
    // second call at the same time draws nothing new.
    if (iPeriod != m_iPeriod) {
        CQRandom& kRandom = IShotScene::Get().GetRandom();
        const float fActive =
            RandomFloat(kRandom, pDesc->m_fActiveFraction - pDesc->m_fActiveVariation,
                        pDesc->m_fActiveFraction + pDesc->m_fActiveVariation);
        m_fActiveTime = fActive / fFrequency;
        m_fLengthScale = RandomFloat(kRandom, 1.0f - pDesc->m_fLengthVariation, 1.0f + pDesc->m_fLengthVariation);
        m_fWidthScale = RandomFloat(kRandom, 1.0f - pDesc->m_fWidthVariation, 1.0f + pDesc->m_fWidthVariation);
        m_fRoll = RandomFloat(kRandom, 0.0f, 6.2831855f);
        m_uFrame = pDesc->m_ucFrames > 1 ? kRandom.Next() % pDesc->m_ucFrames : 0u;
        m_iPeriod = iPeriod;
        bChanged = true;
    }
    const bool bLit = m_fActiveTime > fAge - float(iPeriod) / fFrequency;
    bChanged = bChanged || bLit != m_bLit;
    m_bLit = bLit;
    // The light dims with the flash, and the glow's holder sees the hidden flag at its next
    // Follow.
    if (m_spLight)
        m_spLight->SetDimmer(bLit ? pDesc->m_fDimmer : pDesc->m_fLowDimmer);
    if (m_pGlow)
        m_pGlow->m_bHidden = bLit ? 0 : 1;
    return bChanged;
}

void CMuzzleHolder::CFlash::Write(float* pf) const
{
    // A dark flash keeps its row, but its zero axes give the copy no extent.
    if (!m_bLit) {
        std::fill(pf, pf + 15, 0.0f);
        pf[15] = 1.0f;
        return;
    }
    const float w = m_fWidthScale * m_fScale;
    const float l = m_fLengthScale * m_fScale;
    const float c = std::cos(m_fRoll);
    const float s = std::sin(m_fRoll);
    // Width scales the first two axes and length the third. Without roll or rotation, w = 0.5 and
    // l = 2 give pf[0] = pf[5] = 0.5 and pf[10] = 2.
    const float afDiag[3] = {w, w, l};
    const float afRz[3][3] = {{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};
    auto* pDesc = static_cast<const CMuzzleDesc*>(m_pDesc);
    // These go into the fourth float of the first three groups, places that an affine matrix
    // leaves free.
    const float afTail[3] = {float(pDesc->m_ucFrames), float(m_uFrame), 0.0f};
    // M = Rz(roll) x diag(w, w, l) x R, written column by column.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            float fSum = 0.0f;
            for (int k = 0; k < 3; ++k)
                fSum += afRz[row][k] * afDiag[k] * m_kRotate.GetEntry(k, col);
            pf[col * 4 + row] = fSum;
        }
        pf[col * 4 + 3] = afTail[col];
    }
    pf[12] = m_kTranslate.x;
    pf[13] = m_kTranslate.y;
    pf[14] = m_kTranslate.z;
    pf[15] = 1.0f;
}

void CMuzzleHolder::CFlash::OnAdded()
{
    auto* pDesc = static_cast<CMuzzleDesc*>(m_pDesc);
    NiNode* pkNode = ::DynamicCast<NiNode>(m_pkNode);
    if (pDesc->m_spLight && pkNode) {
        // A clone per flash, because Flicker changes its dimmer and the emit colour tints it, and
        // neither may reach the descriptor's light.
        m_spLight = static_cast<NiLight*>(pDesc->m_spLight->Clone());
        if (pDesc->m_kEmit.IsSet()) {
            const TShotColor& e = pDesc->m_kEmit;
            auto Scaled = [&e](const Color& k) { return Color(k.r * e.r, k.g * e.g, k.b * e.b); };
            m_spLight->SetAmbientColor(Scaled(m_spLight->GetAmbientColor()));
            m_spLight->SetDiffuseColor(Scaled(m_spLight->GetDiffuseColor()));
            m_spLight->SetSpecularColor(Scaled(m_spLight->GetSpecularColor()));
        }
        pkNode->AttachChild(m_spLight);
        m_spLight->Update(m_fBirth, true);
        pkNode->UpdateProperties();
        // Run after the attach so that geometry under the node picks up the light; the host is
        // told last.
        pkNode->UpdateEffects();
        IFlashLightHost::Get().LightAttached(*pkNode);
    }
    if (pDesc->m_pBillboard) {
        CInstanceManager* pManager = CInstanceManager::GetCurrent();
        auto* pHolder = pManager ? static_cast<CBillboardHolder*>(pManager->AcquireHolder(SHOT_BILLBOARD,
                                                                                        pDesc->m_pBillboard))
                                 : nullptr;
        if (pHolder) {
            auto* pGlow = new CBillboardHolder::CBillboard(pDesc->m_pBillboard, m_pOwner, m_pkNode);
            // Stored only on success, since a refused glow has already been deleted.
            if (pHolder->AddInstance(pGlow, -1.0f)) {
                m_pGlow = pGlow;
                m_pGlowHolder = pHolder;
            }
        }
    }
}

// The emit colour sits in the batch's material. Alpha is left out because SetShotEmissive uses
// just the three colour components.
bool CMuzzleHolder::Accepts(const CShotDesc* pDesc) const
{
    auto* pMuzzle = dynamic_cast<const CMuzzleDesc*>(pDesc);
    return pMuzzle && m_pDesc && SameShotEmit(pMuzzle->m_kEmit, m_pDesc->m_kEmit, false);
}

// Passes over shapes under billboard nodes, and records the shape's bound, on which ComputeBound
// depends.
NiGeometry* CMuzzleHolder::FindShape(NiNode* pkModel)
{
    NiGeometry* pkShape = nullptr;
    TraverseScene(pkModel, &FirstShotShapeCallback, nullptr, &pkShape);
    if (pkShape)
        m_kUnitBound = pkShape->GetWorldBound();
    return pkShape;
}

void CMuzzleHolder::BuildBatch(NiNode* pkModel)
{
    if (!ReplicateShape(FindShape(pkModel), CAPACITY))
        return;
    SetFloats("mFlashWorld", {});
    if (m_pDesc)
        SetShotEmissive(m_spBatch, m_pDesc->m_kEmit);
}

SphereBound CMuzzleHolder::ComputeBound(float) const
{
    SphereBound kBound(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    bool bAny = false;
    for (const CInstance* p : m_Instances) {
        auto* pFlash = static_cast<const CFlash*>(p);
        auto* pDesc = static_cast<const CMuzzleDesc*>(pFlash->m_pDesc);
        // Allows for the largest draw, so a flicker alone needs no new bound: variations of 0.25
        // and 0.1 give a factor of 1.25.
        const float fGrow = 1.0f + std::max(pDesc->m_fLengthVariation, pDesc->m_fWidthVariation);
        const Point3 kCentre = pFlash->m_kRotate * m_kUnitBound.m_kCenter * pFlash->m_fScale + pFlash->m_kTranslate;
        const SphereBound kOne(kCentre, m_kUnitBound.m_fRadius * fGrow * pFlash->m_fScale);
        if (!bAny)
            kBound = kOne;
        else
            kBound.Merge(kOne);
        bAny = true;
    }
    return kBound;
}

void CMuzzleHolder::UpdateBatch(float fTime, bool bRecomputeBound)
{
    m_Points.assign(m_Instances.size() * FLOATS, 0.0f);
    for (size_t i = 0; i < m_Instances.size(); ++i) {
        auto* pFlash = static_cast<CFlash*>(m_Instances[i]);
        // Comes before Write, which uses its draws and lit state.
        pFlash->Flicker(fTime);
        pFlash->Write(&m_Points[i * FLOATS]);
    }
    SetFloats("mFlashWorld", m_Points);
    CInstanceHolder::UpdateBatch(fTime, bRecomputeBound);
}

// A moved node marks the holder dirty and leads to a full rebuild with a new bound; a mere change
// of flicker rewrites the floats and keeps the bound. UpdateBatch calls Flicker again at the same
// time, which leaves the draws as they are.
bool CMuzzleHolder::UpdateInstances(float fTime)
{
    bool bMoved = false;
    for (CInstance* p : m_Instances)
        bMoved = static_cast<CFlash*>(p)->TakeFrame() || bMoved;
    if (bMoved)
        m_bDirty = 1;
    if (CInstanceHolder::UpdateInstances(fTime))
        return true;
    bool bFlicker = false;
    for (CInstance* p : m_Instances)
        bFlicker = static_cast<CFlash*>(p)->Flicker(fTime) || bFlicker;
    if (!bFlicker)
        return false;
    UpdateBatch(fTime, false);
    return true;
}

void CMuzzleHolder::AddFlash(CMuzzleDesc* pDesc, NiAVObject* pkNode, const void* pOwner, float fDuration)
{
    if (pDesc)
        AddInstance(new CFlash(pDesc, pOwner, pkNode, ShotSceneTime(), fDuration), -1.0f);
}

QCLASS_REGISTER(CInstanceHolder, CQObject)
QCLASS_REGISTER(CTraceHolder, CInstanceHolder)
QCLASS_REGISTER(CInstantShotHolder, CInstanceHolder)
QCLASS_REGISTER(CBillboardHolder, CInstanceHolder)
QCLASS_REGISTER(CMuzzleHolder, CInstanceHolder)
