/*
 * Groups live smoke particles into boxes, lets each particle's centre glide toward its box's
 * centre, and sorts the particles by camera distance. OnVisible passes the camera position to the
 * data object; UpdateBatches then runs the clustering, copies centres and order into scene arrays
 * and lets the base class fill the batches. The centre and cluster index arrays are parallel to
 * the particle array, so adding and removing particles must go through the overrides that keep
 * them in step. Cluster settings reach the data only once InitInstancing has created it.
 */
#include "Src/Game/Presentation/SmokeParticles.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"
#include "library/scenegraph/SceneArray.h"

namespace
{
// Stored in x alone to mark a centre that has not been placed. It is assigned and never computed,
// so the exact comparison in MoveCenters holds.
constexpr float SMOKE_UNSET = FLT_MAX;

float SmokeBoxVolume(const TSmokeCluster& k)
{
    // An empty cluster still has its inverted start box, whose product would be a negative
    // infinity instead of a volume.
    if (k.m_uCount == 0)
        return 0.0f;
    const Point3 d = k.m_kMax - k.m_kMin;
    return d.x * d.y * d.z;
}

void FinishSmokeCluster(TSmokeCluster& k, const Point3* pkPositions)
{
    // The box is rebuilt from the indices alone, so this must run after the index list is complete
    // and before anything reads the count, box or volume.
    k.m_uCount = uint32_t(k.m_Indices.size());
    k.m_kMin = Point3(FLT_MAX, FLT_MAX, FLT_MAX);
    k.m_kMax = Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint16_t i : k.m_Indices) {
        const Point3& p = pkPositions[i];
        k.m_kMin = Point3(std::min(k.m_kMin.x, p.x), std::min(k.m_kMin.y, p.y), std::min(k.m_kMin.z, p.z));
        k.m_kMax = Point3(std::max(k.m_kMax.x, p.x), std::max(k.m_kMax.y, p.y), std::max(k.m_kMax.z, p.z));
    }
    k.m_fVolume = SmokeBoxVolume(k);
}

Point3 SmokeBoxCentre(const TSmokeCluster& k)
{
    // An empty cluster has no usable box, so its centre falls back to the origin.
    return k.m_uCount ? (k.m_kMin + k.m_kMax) * 0.5f : Point3(0.0f, 0.0f, 0.0f);
}

// A cluster beats another when its volume is larger or it holds more.
bool SmokeBeats(const TSmokeCluster& a, const TSmokeCluster& b)
{
    // This is no strict ordering: a roomy cluster with few particles and a tight one with many
    // beat each other. It serves the linear search below but would break std::sort.
    return a.m_fVolume > b.m_fVolume || a.m_uCount > b.m_uCount;
}

void InsertPendingSmoke(std::vector<TSmokeCluster>& kPending, TSmokeCluster&& kCluster)
{
    // Goes in front of the first pending cluster it beats, or at the end if it beats none, so
    // equal clusters keep their order of arrival.
    auto it = std::find_if(kPending.begin(), kPending.end(),
                           [&kCluster](const TSmokeCluster& k) { return SmokeBeats(kCluster, k); });
    kPending.insert(it, std::move(kCluster));
}
}  // namespace

// ------------------------------------------------------------ clusters

void CSmokeClusters::SetParams(int iLimit, float fRadius, float fInterval, float fSpeed)
{
    // Only the low byte counts: 300 becomes 44, and 256 becomes 0 and then 1. A limit of at most
    // 255 also lets a cluster number fit the uint8_t index.
    const uint8_t ucLimit = uint8_t(iLimit & 0xFF);
    m_ucLimit = ucLimit ? ucLimit : uint8_t(1);
    m_fRadius = fRadius;
    m_fInterval = fInterval;
    m_fSpeed = fSpeed;
    m_Clusters.reserve(m_ucLimit);
}

void CSmokeClusters::CopyParamsFrom(const CSmokeClusters& kOther)
{
    m_ucLimit = kOther.m_ucLimit;
    m_fRadius = kOther.m_fRadius;
    m_fInterval = kOther.m_fInterval;
    m_fSpeed = kOther.m_fSpeed;
    // The times come along with the settings, so a copy waits out the rest of the source's
    // interval before it clusters for the first time.
    m_fLastClustering = kOther.m_fLastClustering;
    m_fLastUpdate = kOther.m_fLastUpdate;
}

void CSmokeClusters::Recluster(const Point3* pkPositions, uint16_t usCount, uint16_t usMax)
{
    m_Clusters.clear();
    TSmokeCluster kRoot;
    kRoot.m_Indices.resize(usCount);
    for (uint16_t i = 0; i < usCount; ++i)
        kRoot.m_Indices[i] = i;
    FinishSmokeCluster(kRoot, pkPositions);
    std::vector<TSmokeCluster> kPending;
    kPending.push_back(std::move(kRoot));
    const float fRadius2 = m_fRadius * m_fRadius;
    // A split takes one cluster and gives back two, while a finished one only changes lists, so
    // the total grows by one at a time and cannot pass the limit. With a limit of 8, a split at 7
    // gives 8 and the loop ends; with 1 the root is the only cluster.
    while (!kPending.empty() && m_Clusters.size() + kPending.size() < m_ucLimit) {
        TSmokeCluster kFirst = std::move(kPending.front());
        kPending.erase(kPending.begin());
        const Point3 h = (kFirst.m_kMax - kFirst.m_kMin) * 0.5f;
        // The radius is compared with half the box diagonal. A box of 60 by 80 by 0 has half sides
        // 30 and 40, so 2500 against a radius of 50 squared is not larger and the box stays whole.
        if (kFirst.m_uCount > 0 && h.SqrLength() > fRadius2) {
            const int iAxis = h.x > h.y && h.x > h.z ? 0 : h.y > h.x && h.y > h.z ? 1 : 2;
            auto Axis = [iAxis](const Point3& p) { return iAxis == 0 ? p.x : iAxis == 1 ? p.y : p.z; };
            // The cut is at the middle of the box, not at the median particle, so the halves may
            // hold very different numbers. From 0 to 10 it falls at 5, and a particle at exactly 5
            // goes to the second child.
            const float fSplit = (Axis(kFirst.m_kMin) + Axis(kFirst.m_kMax)) * 0.5f;
            TSmokeCluster akChild[2];
            for (TSmokeCluster& k : akChild)
                k.m_Indices.reserve(kFirst.m_Indices.size() * 2 / 3);
            for (uint16_t i : kFirst.m_Indices)
                akChild[Axis(pkPositions[i]) < fSplit ? 0 : 1].m_Indices.push_back(i);
            FinishSmokeCluster(akChild[0], pkPositions);
            FinishSmokeCluster(akChild[1], pkPositions);
            const int iFirst = SmokeBeats(akChild[1], akChild[0]) ? 1 : 0;
            InsertPendingSmoke(kPending, std::move(akChild[iFirst]));
            InsertPendingSmoke(kPending, std::move(akChild[1 - iFirst]));
        } else {
            kFirst.m_kCenter = SmokeBoxCentre(kFirst);
            m_Clusters.push_back(std::move(kFirst));
        }
    }
    // Once the limit is reached, the clusters still waiting are accepted as they are, even if they
    // are wider than the radius.
    for (TSmokeCluster& k : kPending) {
        k.m_kCenter = SmokeBoxCentre(k);
        m_Clusters.push_back(std::move(k));
    }
    // Sized once, by the first clustering. Later ones keep the centres, so that they glide from
    // where they are to the new targets instead of jumping.
    if (m_Centers.empty()) {
        m_Centers.assign(usMax, Point3(SMOKE_UNSET, 0.0f, 0.0f));
        m_ClusterIndex.assign(usMax, 0);
    }
    for (size_t c = 0; c < m_Clusters.size(); ++c)
        for (uint16_t i : m_Clusters[c].m_Indices)
            if (i < m_ClusterIndex.size())
                m_ClusterIndex[i] = uint8_t(c);
}

void CSmokeClusters::MoveCenters(float fTime, uint16_t usCount)
{
    const float fStep = (fTime - m_fLastUpdate) * m_fSpeed;
    const size_t n = std::min<size_t>(usCount, m_Centers.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = m_ClusterIndex[i];
        if (c >= m_Clusters.size())
            continue;
        const Point3& kTarget = m_Clusters[c].m_kCenter;
        Point3& p = m_Centers[i];
        Point3 d = kTarget - p;
        // Landing on the target when it is within one step prevents overshoot: with a step of 2, a
        // target 1.5 away is reached, and one 5 away is approached by 2. An unset centre is placed
        // directly, since its x is only a marker.
        if (p.x == SMOKE_UNSET || !(d.Length() > fStep)) {
            p = kTarget;
            continue;
        }
        d.Unitize();
        p += d * fStep;
    }
}

void CSmokeClusters::SortByDistance(const Point3* pkPositions, uint16_t usCount, const Point3& kCamera)
{
    // Worked out once per particle, so the comparator only looks values up; squared distances give
    // the same order as real ones.
    std::vector<float> kDistance(usCount);
    for (uint16_t i = 0; i < usCount; ++i)
        kDistance[i] = (pkPositions[i] - kCamera).SqrLength();
    m_Order.resize(usCount);
    for (uint16_t i = 0; i < usCount; ++i)
        m_Order[i] = uint16_t(usCount - 1 - i);
    // Farthest first; equal distances keep the reversed index order.
    std::stable_sort(m_Order.begin(), m_Order.end(),
                     [&kDistance](uint16_t a, uint16_t b) { return kDistance[a] > kDistance[b]; });
}

void CSmokeClusters::Update(float fTime, const Point3* pkPositions, uint16_t usCount, uint16_t usMax,
                            const Point3& kCamera)
{
    // Time has run backwards, so the old clustering time would block clustering until the clock
    // caught up. Resetting it forces one now.
    if (m_fLastUpdate > fTime)
        m_fLastClustering = -FLT_MAX;
    if (fTime >= m_fInterval + m_fLastClustering) {
        Recluster(pkPositions, usCount, usMax);
        // A clustering that starts with an empty cluster does not begin the interval, so the next
        // update tries again instead of leaving new particles to wait.
        if (!m_Clusters.empty() && m_Clusters.front().m_uCount >= 1)
            m_fLastClustering = fTime;
    }
    MoveCenters(fTime, usCount);
    // Written after MoveCenters, which needs the time of the previous update to work out its step.
    m_fLastUpdate = fTime;
    SortByDistance(pkPositions, usCount, kCamera);
}

void CSmokeClusters::OnAdded(uint16_t usFirst, uint16_t usCount, const Point3* pkPositions)
{
    // Before the first clustering there is nothing to mark; Recluster creates all centres unset.
    if (m_Centers.empty())
        return;
    // The counter is 32 bits wide so that first plus count cannot wrap at 65536.
    for (uint32_t i = usFirst; i < uint32_t(usFirst) + usCount && i < m_Centers.size(); ++i) {
        m_Centers[i] = Point3(SMOKE_UNSET, 0.0f, 0.0f);
        // Without an interval every update clusters again and assigns the index itself.
        if (!(m_fInterval > 0.0f) || m_Clusters.empty())
            continue;
        size_t uBest = 0;
        float fBest = FLT_MAX;
        for (size_t c = 0; c < m_Clusters.size(); ++c) {
            const float d = (m_Clusters[c].m_kCenter - pkPositions[i]).SqrLength();
            if (d < fBest) {
                fBest = d;
                uBest = c;
            }
        }
        m_ClusterIndex[i] = uint8_t(uBest);
    }
}

void CSmokeClusters::OnRemoved(uint16_t usIndex, uint16_t usLast)
{
    if (usIndex == usLast || m_Centers.empty() || usLast >= m_Centers.size())
        return;
    m_ClusterIndex[usIndex] = m_ClusterIndex[usLast];
    m_Centers[usIndex] = m_Centers[usLast];
}

// ------------------------------------------------------------ the data

CPSysSmokeData::CPSysSmokeData(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                               ParticleInfo* pkInfo, uint16_t usBatchSize, NiGeometry* pkTemplate,
                               uint32_t uiMinGeneration, bool bUseRotations, bool bUseNormals, bool bCopyMode)
    : CNiPSysInstancingData(usMaxCount, pkVertex, pkColor, pkRotations, pkInfo, usBatchSize, pkTemplate,
                            uiMinGeneration, bUseRotations, bUseNormals, bCopyMode)
{
}

NiObject* CPSysSmokeData::CreateClone(NiCloneContext& context)
{
    auto* pkClone = new CPSysSmokeData;
    context.m_CloneMap.SetAt(this, pkClone);
    for (uint32_t i = 0; i < NAME_TOTAL; i++)
        pkClone->m_akNames[i] = m_akNames[i];
    CopyDataTo(pkClone);
    pkClone->m_spTemplate = m_spTemplate;
    pkClone->m_usBatchSize = m_usBatchSize;
    pkClone->m_uiMinGeneration = m_uiMinGeneration;
    pkClone->m_bUseRotations = m_bUseRotations;
    pkClone->m_bUseNormals = m_bUseNormals;
    pkClone->m_bCopyMode = m_bCopyMode;
    pkClone->m_kClusters.CopyParamsFrom(m_kClusters);
    // The clone gets its own node and batches, built after the fields above are in place, and
    // shares neither with the source.
    pkClone->m_spBatchNode = new NiNode(pkClone->GetBatchSlots());
    pkClone->BuildBatches();
    return pkClone;
}

void CPSysSmokeData::RemoveParticle(uint16_t usParticle)
{
    // Taken before the base call, while the count still includes the particle to be removed. With
    // none active it is 0 instead of wrapping to 65535.
    const uint16_t usLast = m_usActive ? uint16_t(m_usActive - 1) : 0;
    m_kClusters.OnRemoved(usParticle, usLast);
    CNiPSysInstancingData::RemoveParticle(usParticle);
}

void CPSysSmokeData::CommitAddedParticles()
{
    // The old count is the index of the first new particle, so it has to be read before the base
    // call raises it.
    const uint16_t usFirst = m_usActive;
    CNiPSysInstancingData::CommitAddedParticles();
    if (m_usActive > usFirst)
        m_kClusters.OnAdded(usFirst, uint16_t(m_usActive - usFirst), m_pkVertex);
}

void CPSysSmokeData::BindToGeometry(NiGeometry* pkGeometry)
{
    CNiPSysInstancingData::BindToGeometry(pkGeometry);
    if (!pkGeometry)
        return;
    const CQSID sidName("vCenters", true);
    // Any earlier array is replaced, because its length may belong to another batch size; the new
    // one has four zeroed floats per batch slot.
    pkGeometry->RemoveExtraData(sidName);
    auto* pkArray = new NiFloatsExtraData;
    pkArray->SetCount(4u * m_usBatchSize);
    std::fill(pkArray->GetArray(), pkArray->GetArray() + 4u * m_usBatchSize, 0.0f);
    pkGeometry->AddExtraDataNamed(sidName, pkArray);
}

void CPSysSmokeData::UpdateBatches(float fTime)
{
    m_kClusters.Update(fTime, m_pkVertex, m_usActive, m_usVertices, m_kCamera);
    const std::vector<uint16_t>& kOrder = m_kClusters.GetOrder();
    const std::vector<Point3>& kCenters = m_kClusters.GetCenters();
    // Empty until the first clustering, as in a fresh clone; no centres are passed on then.
    if (!kCenters.empty()) {
        Point3* pkCenters = NewSceneArray<Point3>(m_usVertices);
        std::copy(kCenters.begin(), kCenters.begin() + std::min<size_t>(kCenters.size(), m_usVertices), pkCenters);
        SetCenters(pkCenters);
    }
    uint16_t* pusOrder = NewSceneArray<uint16_t>(m_usVertices);
    // Slots beyond the live particles map to themselves. Three live particles in five slots with
    // the order 2, 0, 1 give 2, 0, 1, 3, 4.
    for (uint16_t i = 0; i < m_usVertices; ++i)
        pusOrder[i] = i < kOrder.size() ? kOrder[i] : i;
    SetOrder(pusOrder);
    CNiPSysInstancingData::UpdateBatches(fTime);
    // The order is valid for this update alone, so it is withdrawn once the batches are filled.
    SetOrder(nullptr);
}

void CPSysSmokeData::SetClusterParams(int iLimit, float fRadius, float fInterval, float fSpeed)
{
    m_kClusters.SetParams(iLimit, fRadius, fInterval, fSpeed);
}

// ------------------------------------------------------------ the system

NiObject* CSmokeParticleSystem::CreateClone(NiCloneContext& context)
{
    auto* pkClone = new CSmokeParticleSystem;
    CopyMembers(pkClone, context);
    pkClone->m_fRandomRotation = m_fRandomRotation;
    pkClone->m_fLastUpdateTime = m_fLastUpdateTime;
    pkClone->m_bUpdateFlag = m_bUpdateFlag;
    pkClone->m_bAlphaBlended = m_bAlphaBlended;
    pkClone->m_bSeveralPasses = m_bSeveralPasses;
    return pkClone;
}

void CSmokeParticleSystem::OnVisible(NiCamera* pkCamera)
{
    // Handed over before the base call, so that a batch update from here on sorts from this
    // camera.
    if (auto* pkData = ::DynamicCast<CPSysSmokeData>(GetInstancingData()); pkData && pkCamera)
        pkData->SetCameraPosition(pkCamera->GetWorldTranslate());
    CNiInstancingParticleSystem::OnVisible(pkCamera);
}

void CSmokeParticleSystem::InitInstancing(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor,
                                          Quaternion* pkRotations, ParticleInfo* pkInfo, uint16_t usBatchSize,
                                          NiGeometry* pkTemplate, bool bUseRotations, bool bUseNormals,
                                          bool bCopyMode, bool bWorldSpace)
{
    m_bWorldSpace = bWorldSpace;
    const uint32_t uiMinGeneration = FindModifier(&NiPSysPartSpawnModifier::ms_Type) ? 1 : 0;
    auto* pkData = new CPSysSmokeData(usMaxCount, pkVertex, pkColor, pkRotations, pkInfo, usBatchSize, pkTemplate,
                                      uiMinGeneration, bUseRotations, bUseNormals, bCopyMode);
    pkData->BuildBatches();
    SetModelData(pkData);
}

void CSmokeParticleSystem::SetEmitter(int iLimit, float fRadius, float fInterval, float fSpeed)
{
    // Has no effect until InitInstancing has set the smoke data; settings given earlier are
    // dropped, not remembered.
    if (auto* pkData = ::DynamicCast<CPSysSmokeData>(GetInstancingData()))
        pkData->SetClusterParams(iLimit, fRadius, fInterval, fSpeed);
}

NI_IMPLEMENT_CLASS(CPSysSmokeData, CNiPSysInstancingData)
NI_IMPLEMENT_CLASS(CSmokeParticleSystem, CNiInstancingParticleSystem)
