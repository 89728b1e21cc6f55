/*
 * Spreads the particles of one system over a row of batch geometries and, for shared mode, turns
 * their arrays into per-instance records of four floats. BuildBatches fills the batch node with
 * clones of the template, and UpdateBatches then has PrepareBatches create the renderer data
 * before it writes each batch in use and culls those no longer needed. In shared mode the records
 * go into named float arrays attached to the batch, which UpdateBatch sizes on first use and
 * WriteInstances fills. In copy mode a batch is a plain vertex list, whose streams UpdateBatchCopy
 * overwrites. The batch size, the maximum count and the draw order are shared by all these steps
 * and decide which particle lands in which batch.
 */
#include "library/shell/scene/CNiPSysInstancingData.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiParticles.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneExtraData.h"
#include "library/shell/scene/InstancedGeometry.h"

NI_IMPLEMENT_CLASS(CNiPSysInstancingData, NiPSysData)

namespace
{
// In the order of the name slots; the first four are the instance arrays.
const char* const s_apcNames[] = {"vParticleData", "vColorData", "qRotationData", "vNormalData", "vCenters",
                                  "vert_tri_count"};

// Replaces the datum of the name on the object.
void SetNamedExtraData(NiObjectNET* pkObject, const char* pcName, NiExtraData* pkExtra)
{
    // Holds a reference across the swap. If pkExtra is already the object's datum of that name,
    // removing it could otherwise drop the last reference before it is added again.
    NiExtraDataPtr spKeep(pkExtra);
    const CQSID kName(pcName);
    pkObject->RemoveExtraData(kName);
    pkObject->AddExtraDataNamed(kName, pkExtra);
}

// Gives 0 when the model data is missing or is not triangle based, so the counts derived from it
// become 0 too.
uint32_t TriangleCount(const NiGeometry* pkGeometry)
{
    const NiTriBasedGeomData* pkData = DynamicCast<NiTriBasedGeomData>(pkGeometry->GetModelData());
    return pkData ? pkData->GetTriangleCount() : 0;
}

// The vector loads in WriteInstanceRun step four floats per colour and rely on this layout as
// well.
static_assert(sizeof(ColorA) == 4 * sizeof(float), "colours copy straight into the colour array");

void Put4(float* pf, float a, float b, float c, float d)
{
    pf[0] = a;
    pf[1] = b;
    pf[2] = c;
    pf[3] = d;
}

// What the instance records of shared mode are read from.
struct InstanceSources
{
    const Point3* m_pkPositions;
    const float* m_pfRadii;
    const float* m_pfSizes;
    const ColorA* m_pkColors;
    const Quaternion* m_pkRotations;
    const Point3* m_pkNormals;
    const Point3* m_pkCenters;
    const ParticleInfo* m_pkGenerations;   // null when every generation is drawn
    uint32_t m_uiMinGeneration;
    uint32_t m_uiCount;                    // entries of each source array
};

// The arrays of one batch; null for those not written.
struct InstanceArrays
{
    float* m_pfParticles;
    float* m_pfColors;
    float* m_pfRotations;
    float* m_pfNormals;
    float* m_pfCenters;
};

// Stands in for a missing radius or size array: with an index step of 0 every particle reads this
// one float, so the loops need no branch.
const float s_fOne = 1.0f;

// (x, y, z, w) of the point at index j of an array of uiCount points, with w
// taken from lane 2 of kW. All but the last point are read as one 16-byte
// load, since the float after them belongs to the next point.
inline void PutPoint(float* pf, const Point3* pkPoints, uint32_t j, uint32_t uiCount, __m128 kW)
{
    // A 16-byte read of the last point would run four bytes past the array, so that point is
    // copied by component below. For the others the shuffle keeps x, y and z and replaces the
    // fourth float, the next point's x, with w.
    if (j + 1 < uiCount)
    {
        const __m128 v = _mm_loadu_ps(&pkPoints[j].x);
        _mm_storeu_ps(pf, _mm_shuffle_ps(v, _mm_unpackhi_ps(v, kW), _MM_SHUFFLE(1, 0, 1, 0)));
        return;
    }
    float afW[4];
    _mm_storeu_ps(afW, kW);
    Put4(pf, pkPoints[j].x, pkPoints[j].y, pkPoints[j].z, afW[2]);
}

// Particles in particle order while every 16-byte read stays inside its
// array (all but the last particle): all records of a particle at once.
// Gives the index reached. bEvery: every source is there and every
// generation drawn, so that the loop tests nothing.
template <bool bEvery>
uint32_t WriteInstanceRun(const InstanceSources& k, const InstanceArrays& a, uint32_t uiFirst, uint32_t uiLast,
                          bool bRotations, bool bNormals)
{
    // The limit comes from the size of the source arrays, not from the active count. With 250
    // entries and batches of 100, the batch 200 to 250 stops at 249 and leaves particle 249 to the
    // caller, while the batch 0 to 100 is finished here. An empty source gives an end of 0 and no
    // loop.
    const uint32_t uiEnd = std::min(uiLast, k.m_uiCount ? k.m_uiCount - 1 : 0);
    // All in locals, which the record stores cannot alias.
    const float* pfRadii = k.m_pfRadii ? k.m_pfRadii : &s_fOne;
    const float* pfSizes = k.m_pfSizes ? k.m_pfSizes : &s_fOne;
    const uint32_t uiRadiusStep = bEvery || k.m_pfRadii ? 1 : 0;
    const uint32_t uiSizeStep = bEvery || k.m_pfSizes ? 1 : 0;
    const Point3* pkPositions = k.m_pkPositions;
    const float* pfColors = k.m_pkColors ? &k.m_pkColors->r : nullptr;
    const float* pfRotations = bRotations ? &k.m_pkRotations->m_fW : nullptr;
    const Point3* pkNormals = bNormals ? k.m_pkNormals : nullptr;
    const ParticleInfo* pkGenerations = k.m_pkGenerations;
    const uint32_t uiMinGeneration = k.m_uiMinGeneration;
    float* pfParticleOut = a.m_pfParticles;
    float* pfColorOut = a.m_pfColors;
    float* pfRotationOut = a.m_pfRotations;
    float* pfNormalOut = a.m_pfNormals;
    const __m128 kWhite = _mm_set1_ps(1.0f);
    const __m128 kNoTurn = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    const __m128 kZero = _mm_setzero_ps();
    uint32_t i = uiFirst;
    // i runs over the whole system's particles while o restarts at 0 for the batch, since each
    // batch has its own output arrays.
    for (uint32_t o = 0; i < uiEnd; i++, o += 4)
    {
        float fSize = pfRadii[i * uiRadiusStep] * pfSizes[i * uiSizeStep];
        // A particle below the minimum generation keeps its record but gets size 0. Dropping the
        // record instead would shift all later ones and upset the instance count.
        if (!bEvery && pkGenerations && pkGenerations[i].m_usGeneration < uiMinGeneration)
            fSize = 0.0f;
        const __m128 p = _mm_loadu_ps(&pkPositions[i].x);
        _mm_storeu_ps(pfParticleOut + o,
                      _mm_shuffle_ps(p, _mm_unpackhi_ps(p, _mm_set1_ps(fSize)), _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps(pfColorOut + o, bEvery || pfColors ? _mm_loadu_ps(pfColors + 4 * i) : kWhite);
        // w, x, y, z in the particle data; x, y, z, w in the record.
        if (bEvery || pfRotations)
        {
            // The shuffle picks lanes 1, 2, 3, 0. The identity (1, 0, 0, 0) in w, x, y, z order
            // becomes (0, 0, 0, 1), the same record as kNoTurn.
            const __m128 q = _mm_loadu_ps(pfRotations + 4 * i);
            _mm_storeu_ps(pfRotationOut + o, _mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 3, 2, 1)));
        }
        else
            _mm_storeu_ps(pfRotationOut + o, kNoTurn);
        // Without normals the normal array is left as it is, unlike colours and rotations, which
        // get a default record. WriteInstances keeps to the same rule.
        if (bEvery || pkNormals)
        {
            const __m128 n = _mm_loadu_ps(&pkNormals[i].x);
            _mm_storeu_ps(pfNormalOut + o, _mm_shuffle_ps(n, _mm_unpackhi_ps(n, kZero), _MM_SHUFFLE(1, 0, 1, 0)));
        }
    }
    // The caller continues at this index with its scalar passes. When the range was empty it is
    // still uiFirst, so nothing is skipped.
    return i;
}

// Particles [first, last) into the records of a batch, one pass per array;
// with bOrder index i reads particle order[i]. A missing radius or size
// array reads 1 (the same product, bit for bit).
template <bool bOrder>
void WriteInstances(const InstanceSources& k, const InstanceArrays& a, const uint16_t* pusOrder, uint32_t uiFirst,
                    uint32_t uiLast, bool bRotations, bool bNormals)
{
    // Maps a drawn position to the particle it shows. The order is a template parameter, so the
    // loops without one carry no lookup.
    const auto Source = [pusOrder](uint32_t i) -> uint32_t { return bOrder ? pusOrder[i] : i; };
    // In particle order without centres, all but the last particle in one run.
    uint32_t uiStart = uiFirst;
    // The run neither follows a draw order nor writes centres, so either of them sends the whole
    // batch through the passes below.
    if (!bOrder && !a.m_pfCenters)
    {
        // All of these must hold before the untested variant may run, because it reads every
        // source pointer without a null check.
        const bool bEvery = k.m_pfRadii && k.m_pfSizes && k.m_pkColors && bRotations && bNormals && !k.m_pkGenerations;
        uiStart = bEvery ? WriteInstanceRun<true>(k, a, uiFirst, uiLast, bRotations, bNormals)
                         : WriteInstanceRun<false>(k, a, uiFirst, uiLast, bRotations, bNormals);
    }
    // Floats already written by the run. For a batch from 200 to 250 where the run reached 249, it
    // is 4 * 49 = 196, and every pass below starts at that offset to write the one record left.
    const uint32_t uiSkip = 4 * (uiStart - uiFirst);
    const float* pfRadii = k.m_pfRadii ? k.m_pfRadii : &s_fOne;
    const float* pfSizes = k.m_pfSizes ? k.m_pfSizes : &s_fOne;
    const uint32_t uiRadiusStep = k.m_pfRadii ? 1 : 0;
    const uint32_t uiSizeStep = k.m_pfSizes ? 1 : 0;
    float* pf = a.m_pfParticles + uiSkip;
    for (uint32_t i = uiStart; i < uiLast; i++, pf += 4)
    {
        const uint32_t j = Source(i);
        float fSize = pfRadii[j * uiRadiusStep] * pfSizes[j * uiSizeStep];
        if (k.m_pkGenerations && k.m_pkGenerations[i].m_usGeneration < k.m_uiMinGeneration)
            fSize = 0.0f;
        PutPoint(pf, k.m_pkPositions, j, k.m_uiCount, _mm_set1_ps(fSize));
    }
    // One record of four floats per particle, from its source index.
    const auto Pass = [&](float* pfOut, auto&& fnRecord) {
        pfOut += uiSkip;
        for (uint32_t i = uiStart; i < uiLast; i++, pfOut += 4)
            fnRecord(pfOut, Source(i));
    };
    // In particle order the colours already have the record's layout and can be copied as one
    // block. A draw order scatters them, so they go one at a time.
    if (k.m_pkColors && !bOrder)
        std::memcpy(a.m_pfColors + uiSkip, k.m_pkColors + uiStart, sizeof(ColorA) * (uiLast - uiStart));
    else if (k.m_pkColors)
        Pass(a.m_pfColors, [&](float* pfOut, uint32_t j) {
            const ColorA& c = k.m_pkColors[j];
            Put4(pfOut, c.r, c.g, c.b, c.a);
        });
    else
        Pass(a.m_pfColors, [](float* pfOut, uint32_t) { Put4(pfOut, 1.0f, 1.0f, 1.0f, 1.0f); });
    if (bRotations)
        Pass(a.m_pfRotations, [&](float* pfOut, uint32_t j) {
            const Quaternion& q = k.m_pkRotations[j];
            Put4(pfOut, q.m_fX, q.m_fY, q.m_fZ, q.m_fW);
        });
    else
        Pass(a.m_pfRotations, [](float* pfOut, uint32_t) { Put4(pfOut, 0.0f, 0.0f, 0.0f, 1.0f); });
    if (bNormals)
        Pass(a.m_pfNormals,
             [&](float* pfOut, uint32_t j) { PutPoint(pfOut, k.m_pkNormals, j, k.m_uiCount, _mm_setzero_ps()); });
    if (a.m_pfCenters)
        Pass(a.m_pfCenters, [&](float* pfOut, uint32_t j) {
            const Point3& c = k.m_pkCenters[j];
            Put4(pfOut, c.x, c.y, c.z, 1.0f);
        });
}
} // namespace

// The particle arrays go on to the base class. A batch size of 0 is raised to 1 because it is used
// as a divisor throughout. The batch node gets its slots here but no geometry: BuildBatches has to
// run before there is anything to draw.
CNiPSysInstancingData::CNiPSysInstancingData(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor,
                                             Quaternion* pkRotations, ParticleInfo* pkInfo, uint16_t usBatchSize,
                                             NiGeometry* pkTemplate, uint32_t uiMinGeneration, bool bUseRotations,
                                             bool bUseNormals, bool bCopyMode)
    : NiPSysData(usMaxCount, pkVertex, pkColor, pkRotations, pkInfo), m_spTemplate(pkTemplate),
      m_usBatchSize(usBatchSize ? usBatchSize : 1), m_uiMinGeneration(uiMinGeneration), m_bUseRotations(bUseRotations),
      m_bUseNormals(bUseNormals), m_bCopyMode(bCopyMode)
{
    // The names are turned into ids once, so that the lookups made for each batch on every update
    // need not build them from text.
    for (uint32_t i = 0; i < NAME_TOTAL; i++)
        m_akNames[i] = CQSID(s_apcNames[i]);
    m_spBatchNode = new NiNode(GetBatchSlots());
}

CNiPSysInstancingData::~CNiPSysInstancingData()
{
    NiContainerFree(m_pusOrder);
    NiContainerFree(m_pkCenters);
    NiContainerFree(m_pfStaging);
    NiContainerFree(m_pkBatchArrays);
}

// The maximum count divided by the batch size, rounded up: 250 particles in batches of 100 need
// (250 + 99) / 100 = 3 slots.
uint32_t CNiPSysInstancingData::GetBatchSlots() const
{
    return ((uint32_t)m_usVertices + m_usBatchSize - 1) / m_usBatchSize;
}

// Null for an index past the slots and for a slot that is empty or holds no geometry, as when
// BuildBatches ran without a template. Callers test for it.
NiGeometry* CNiPSysInstancingData::GetBatch(uint32_t uiBatch) const
{
    return uiBatch < m_spBatchNode->GetArrayCount() ? DynamicCast<NiGeometry>(m_spBatchNode->GetAt(uiBatch)) : nullptr;
}

// Takes ownership of the array, which the destructor releases with NiContainerFree. The old array
// is freed first, so the one already held must not be passed again. Null goes back to particle
// order.
void CNiPSysInstancingData::SetOrder(uint16_t* pusOrder)
{
    NiContainerFree(m_pusOrder);
    m_pusOrder = pusOrder;
}

void CNiPSysInstancingData::SetCenters(Point3* pkCenters)
{
    NiContainerFree(m_pkCenters);
    m_pkCenters = pkCenters;
}

// Size for copy mode, by the same rule as the shared records: radius times size, a missing array
// counting as 1, and 0 below the minimum generation.
float CNiPSysInstancingData::DrawnSize(uint32_t uiIndex, uint16_t usSource) const
{
    if (m_pkParticleInfo && m_pkParticleInfo[uiIndex].m_usGeneration < m_uiMinGeneration)
        return 0.0f;
    return (m_pfRadii ? m_pfRadii[usSource] : 1.0f) * (m_pfSizes ? m_pfSizes[usSource] : 1.0f);
}

// ---------------------------------------------------------------------------
NiGeometry* CNiPSysInstancingData::MakeBatch() const
{
    NiGeometry* pkBatch = static_cast<NiGeometry*>(m_spTemplate->Clone());
    if (!m_bCopyMode)
        return pkBatch;
    // One vertex per instance, none drawn yet. The renderer packs the data
    // once into static streams, which the batch updates then overwrite; the
    // arrays only give the streams their layout.
    NiTriShapeDynamicData* pkData = new NiTriShapeDynamicData(
        m_usBatchSize, NewSceneArray<Point3>(m_usBatchSize), NewSceneArray<Point3>(m_usBatchSize),
        NewSceneArray<ColorA>(m_usBatchSize), nullptr, 0, 0, 0, nullptr);
    pkData->SetConsistency(NiGeometryData::CONSISTENCY_STATIC);
    pkData->SetActiveVertexCount(0);
    // Replaces the model data of the clone only. The template keeps its own mesh and the other
    // batches are not affected.
    pkBatch->SetModelData(pkData);
    return pkBatch;
}

void CNiPSysInstancingData::BuildBatches()
{
    SetNamedExtraData(m_spBatchNode, "psysdata_owner", new NiPtrExtraData(this));
    if (!m_spTemplate)
        return;
    // The count datum also marks a template that already holds the repeated mesh. A clone shares
    // this template and runs BuildBatches too, and without the test the mesh would be multiplied a
    // second time.
    if (!m_bCopyMode && !GetIntegersExtraData(m_spTemplate, CQSID("vert_tri_count")))
    {
        if (NiTriShape* pkBatched = CreateInstancedGeometry(DynamicCast<NiTriShape>(m_spTemplate.Get()), m_usBatchSize))
        {
            // Vertices drawn, triangles drawn and instances per batch. The first two stay 0 until
            // WriteInstanceCounts fills them in.
            const int32_t aiCounts[3] = {0, 0, m_usBatchSize};
            SetNamedExtraData(pkBatched, "vert_tri_count", new NiIntegersExtraData(3, aiCounts));
            m_spTemplate = pkBatched;
        }
    }
    for (uint32_t i = 0; i < GetBatchSlots(); i++)
    {
        NiGeometry* pkBatch = MakeBatch();
        m_spBatchNode->SetAt(i, pkBatch);
        BindToGeometry(pkBatch);
        // A new batch has no instances written yet, so it stays hidden until an update gives it a
        // count above 0.
        pkBatch->SetAppCulled(true);
    }
}

// Attaches empty arrays for particles, colours, rotations and normals, which UpdateBatch sizes
// later. No centre array is made, so centres are written only if the geometry already has one.
// Copy mode writes to vertex streams and needs none of them.
void CNiPSysInstancingData::BindToGeometry(NiGeometry* pkGeometry)
{
    if (m_bCopyMode)
        return;
    for (uint32_t i = NAME_PARTICLES; i <= NAME_NORMALS; i++)
        SetNamedExtraData(pkGeometry, s_apcNames[i], new NiFloatsExtraData);
}

void CNiPSysInstancingData::SetActiveVertexCount(uint16_t usCount)
{
    const uint32_t uiCount = std::min<uint32_t>(usCount, m_usVertices);
    // Batches [0, full) are untouched; the one holding the last particle is
    // partly filled, those after it are empty.
    const uint32_t uiLast = uiCount ? (uiCount - 1) / m_usBatchSize : 0;
    // With batches of 100, 250 particles make slot 2 the last, holding 249 % 100 + 1 = 50. For 200
    // it is slot 1, and the + 1 after the remainder gives 100 rather than 0. A count of 0 empties
    // every slot. When the count grows, earlier batches get their full count at the next
    // UpdateBatches.
    for (uint32_t i = uiCount ? uiLast : 0; i < GetBatchSlots(); i++)
    {
        if (NiGeometry* pkBatch = GetBatch(i))
            SetBatchInstanceCount(pkBatch, uiCount && i == uiLast ? (uiCount - 1) % m_usBatchSize + 1 : 0);
    }
    NiPSysData::SetActiveVertexCount((uint16_t)uiCount);
}

void CNiPSysInstancingData::SetBatchInstanceCount(NiGeometry* pkGeometry, uint32_t uiCount)
{
    if (m_bCopyMode)
    {
        if (NiGeometryData* pkData = pkGeometry->GetModelData())
            pkData->SetActiveVertexCount((uint16_t)uiCount);
    }
    else
    {
        WriteInstanceCounts(pkGeometry, GetIntegersExtraData(pkGeometry, m_akNames[NAME_COUNTS]), uiCount);
        return;
    }
    pkGeometry->SetAppCulled(uiCount == 0);
}

void CNiPSysInstancingData::WriteInstanceCounts(NiGeometry* pkGeometry, NiIntegersExtraData* pkCounts,
                                                uint32_t uiCount) const
{
    if (pkCounts && pkCounts->GetSize() >= 2)
    {
        const NiGeometryData* pkData = pkGeometry->GetModelData();
        const uint32_t uiVertices = pkData ? pkData->GetVertexCount() : 0;
        // The mesh holds m_usBatchSize copies of the template, so the share drawn is proportional.
        // With 400 vertices for 100 copies, 50 instances give 400 * 50 / 100 = 200. Dividing first
        // would lose the fraction.
        pkCounts->GetArray()[0] = (int32_t)(uiVertices * uiCount / m_usBatchSize);
        pkCounts->GetArray()[1] = (int32_t)(TriangleCount(pkGeometry) * uiCount / m_usBatchSize);
    }
    pkGeometry->SetAppCulled(uiCount == 0);
}

// ---------------------------------------------------------------------------
void CNiPSysInstancingData::UpdateBatches(float fTime)
{
    const uint32_t uiCount =
        std::min<uint32_t>(((uint32_t)m_usActive + m_usBatchSize - 1) / m_usBatchSize, GetBatchSlots());
    // Must come before the writes: UpdateBatchCopy does nothing for a batch without renderer data,
    // and preparing changes the counts that the updates then set.
    PrepareBatches(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        if (m_bCopyMode)
            UpdateBatchCopy(i, fTime);
        else
            UpdateBatch(i, fTime);
    }
    // Only slots shown last time and not needed now have to be hidden. Going from 250 to 120
    // particles in batches of 100 leaves two in use and culls slot 2.
    for (uint32_t i = uiCount; i < m_uiShownBatches; i++)
    {
        if (NiGeometry* pkBatch = GetBatch(i))
            pkBatch->SetAppCulled(true);
    }
    m_uiShownBatches = uiCount;
    m_fLastBatchTime = fTime;
}

void CNiPSysInstancingData::PrepareBatches(uint32_t uiCount)
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    // Copy mode: all batches at once, when the first has no device data.
    const uint32_t uiPrepare = m_bCopyMode ? GetBatchSlots() : uiCount;
    NiGeometry* pkFirst = GetBatch(0);
    // The first batch speaks for all, since copy mode prepares them together. Returning here also
    // skips the reset to 0 at the end.
    if (m_bCopyMode && (!pkFirst || !pkFirst->GetModelData() || pkFirst->GetModelData()->GetRendererData()))
        return;
    bool bPrepared = false;
    for (uint32_t i = 0; i < uiPrepare; i++)
    {
        NiGeometry* pkBatch = GetBatch(i);
        NiGeometryData* pkData = pkBatch ? pkBatch->GetModelData() : nullptr;
        if (!pkData || pkData->GetRendererData())
            continue;
        if (!m_bCopyMode)
        {
            // Prepared with every copy of the template.
            SetBatchInstanceCount(pkBatch, m_usBatchSize);
            SetNamedExtraData(pkBatch, "rs_vc", new NiIntegerExtraData(CQSID("rs_vc"), pkData->GetVertexCount()));
            SetNamedExtraData(pkBatch, "rs_tc", new NiIntegerExtraData(CQSID("rs_tc"), (int32_t)TriangleCount(pkBatch)));
        }
        else
        {
            // Streams of room for a whole batch; the batch update sets the
            // count drawn.
            pkData->SetActiveVertexCount(m_usBatchSize);
        }
        // The call stands on the left of the || so that it is made for every batch, even after an
        // earlier one has succeeded.
        bPrepared = pkRenderer->PrecacheGeometry(pkBatch) || bPrepared;
    }
    if (bPrepared)
    {
        // One flush after the loop covers every batch prepared in it.
        if (NiDX9Renderer* pkDX9 = DynamicCast<NiDX9Renderer>(pkRenderer))
            pkDX9->FlushPendingGeometry();
    }
    // The counts were raised only for the preparation. Back at 0, a batch draws nothing until
    // UpdateBatchCopy has filled its streams.
    for (uint32_t i = 0; m_bCopyMode && i < uiPrepare; i++)
    {
        if (NiGeometry* pkBatch = GetBatch(i))
            pkBatch->GetModelData()->SetActiveVertexCount(0);
    }
}

namespace
{
// The datum of the name on the batch, kept in rpkCached with its place in the
// batch's extra data. The cached one stands while it is still the entry at its
// place: the same live object, so the same class and name (the name is
// checked for an address taken over by another).
template <class T>
T* CachedExtraData(const NiGeometry* pkBatch, const CQSID& kName, T*& rpkCached, uint32_t& ruiIndex,
                   T* (*pfnFind)(const NiObjectNET*, const CQSID&))
{
    T* pkData = rpkCached;
    // The order of the tests matters: the cached pointer is compared with the entry on the batch
    // before its name is read, so a datum that has since been removed is never dereferenced.
    if (pkData && pkBatch->GetExtraDataAt(ruiIndex) == pkData && pkData->GetName().GetValue() == kName.GetValue())
        return pkData;
    pkData = pfnFind(pkBatch, kName);
    rpkCached = pkData;
    for (uint32_t i = 0; pkData && i < pkBatch->GetExtraDataCount(); i++)
    {
        if (pkBatch->GetExtraDataAt(i) == pkData)
            ruiIndex = i;
    }
    return pkData;
}
} // namespace

// Cache entry of a slot, or null past the slots. The table is allocated on first use for the slot
// count of that moment, so the maximum count and batch size must not grow afterwards.
CNiPSysInstancingData::BatchArrays* CNiPSysInstancingData::BatchEntry(uint32_t uiBatch, const NiGeometry* pkBatch)
{
    const uint32_t uiSlots = GetBatchSlots();
    if (uiBatch >= uiSlots)
        return nullptr;
    if (!m_pkBatchArrays)
    {
        m_pkBatchArrays = static_cast<BatchArrays*>(NiContainerAlloc(sizeof(BatchArrays) * uiSlots));
        std::memset(static_cast<void*>(m_pkBatchArrays), 0, sizeof(BatchArrays) * uiSlots);
    }
    BatchArrays& k = m_pkBatchArrays[uiBatch];
    // Another geometry in the slot makes the cached pointers meaningless, so the entry is zeroed
    // and the lookups start afresh.
    if (k.m_pkBatch != pkBatch)
    {
        std::memset(static_cast<void*>(&k), 0, sizeof(k));
        k.m_pkBatch = pkBatch;
    }
    return &k;
}

NiFloatsExtraData* CNiPSysInstancingData::BatchArray(uint32_t uiBatch, NiGeometry* pkBatch, uint32_t uiName)
{
    BatchArrays* pkEntry = BatchEntry(uiBatch, pkBatch);
    if (!pkEntry)
        return GetFloatsExtraData(pkBatch, m_akNames[uiName]);
    return CachedExtraData(pkBatch, m_akNames[uiName], pkEntry->m_apkArrays[uiName], pkEntry->m_auiIndex[uiName],
                           &GetFloatsExtraData);
}

// Does the work of SetBatchInstanceCount but finds the count datum through the slot's cache. Copy
// mode has no such datum and takes the plain path.
void CNiPSysInstancingData::SetBatchSlotInstanceCount(uint32_t uiBatch, NiGeometry* pkBatch, uint32_t uiCount)
{
    BatchArrays* pkEntry = m_bCopyMode ? nullptr : BatchEntry(uiBatch, pkBatch);
    if (!pkEntry)
    {
        SetBatchInstanceCount(pkBatch, uiCount);
        return;
    }
    NiIntegersExtraData* pkCounts = CachedExtraData(pkBatch, m_akNames[NAME_COUNTS], pkEntry->m_pkCounts,
                                                    pkEntry->m_uiCountsIndex, &GetIntegersExtraData);
    WriteInstanceCounts(pkBatch, pkCounts, uiCount);
}

void CNiPSysInstancingData::UpdateBatch(uint32_t uiBatch, float)
{
    NiGeometry* pkBatch = GetBatch(uiBatch);
    if (!pkBatch)
        return;
    const uint32_t uiFirst = uiBatch * m_usBatchSize;
    const uint32_t uiLast = std::min<uint32_t>(uiFirst + m_usBatchSize, m_usActive);
    const uint32_t uiCount = uiLast > uiFirst ? uiLast - uiFirst : 0;

    NiFloatsExtraData* apkArrays[4] = {};
    for (uint32_t a = 0; a < 4; a++)
    {
        apkArrays[a] = BatchArray(uiBatch, pkBatch, NAME_PARTICLES + a);
        // All four arrays are required. Without one the batch keeps its former count and culling
        // state.
        if (!apkArrays[a])
            return;
    }
    // The first array speaks for all four, as they are sized together. With 250 particles in
    // batches of 100, slots 0 and 1 get 400 floats and slot 2 gets 200. A maximum that divides
    // evenly has remainder 0, and its last slot gets a full batch.
    if (apkArrays[0]->GetSize() < 4 * uiCount)
    {
        // The last slot holds only the remainder of the maximum.
        const uint32_t uiRemainder = m_usVertices % m_usBatchSize;
        const uint32_t uiSlots = GetBatchSlots();
        const uint32_t uiFloats = 4 * (uiBatch + 1 == uiSlots && uiRemainder ? uiRemainder : m_usBatchSize);
        for (NiFloatsExtraData* pkArray : apkArrays)
            pkArray->SetCount(uiFloats);
    }
    SetBatchSlotInstanceCount(uiBatch, pkBatch, uiCount);

    // The pointers are taken after the sizing above, so that they refer to the arrays at their
    // final size.
    float* pfParticle = apkArrays[0]->GetArray();
    float* pfColor = apkArrays[1]->GetArray();
    float* pfRotation = apkArrays[2]->GetArray();
    float* pfNormal = apkArrays[3]->GetArray();
    NiFloatsExtraData* pkCenterArray = m_pkCenters ? BatchArray(uiBatch, pkBatch, NAME_CENTERS) : nullptr;
    // The centre array is not resized here, so one too small for the count is left out instead of
    // being overrun.
    float* pfCenter = pkCenterArray && m_pkCenters && pkCenterArray->GetSize() >= 4 * uiCount
                          ? pkCenterArray->GetArray()
                          : nullptr;
    // One pass per array, each a straight run over the batch's particles.
    const ParticleInfo* pkGenerations = m_pkParticleInfo && m_uiMinGeneration > 0 ? m_pkParticleInfo : nullptr;
    const InstanceSources kSources = {m_pkVertex, m_pfRadii,   m_pfSizes,     m_pkColor,        m_pkRotations,
                                      m_pkNormal, m_pkCenters, pkGenerations, m_uiMinGeneration, m_usVertices};
    const InstanceArrays kArrays = {pfParticle, pfColor, pfRotation, pfNormal, pfCenter};
    const bool bRotations = m_pkRotations && m_bUseRotations;
    const bool bNormals = m_pkNormal && m_bUseNormals;
    if (m_pusOrder)
        WriteInstances<true>(kSources, kArrays, m_pusOrder, uiFirst, uiLast, bRotations, bNormals);
    else
        WriteInstances<false>(kSources, kArrays, nullptr, uiFirst, uiLast, bRotations, bNormals);
}

// ---------------------------------------------------------------------------
NiObject* CNiPSysInstancingData::CreateClone(NiCloneContext& context)
{
    // The staging buffer and the table of cached arrays are not carried over. They belong to one
    // object's batches and are made again on demand.
    CNiPSysInstancingData* pkClone = new CNiPSysInstancingData;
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
    if (m_pusOrder)
    {
        // The clone needs arrays of its own, because each object frees its order and centres in
        // its destructor.
        pkClone->m_pusOrder = NewSceneArray<uint16_t>(m_usVertices);
        std::copy(m_pusOrder, m_pusOrder + m_usVertices, pkClone->m_pusOrder);
    }
    if (m_pkCenters)
    {
        pkClone->m_pkCenters = NewSceneArray<Point3>(m_usVertices);
        std::copy(m_pkCenters, m_pkCenters + m_usVertices, pkClone->m_pkCenters);
    }
    // The slot count depends on the maximum and the batch size, so the node is made only after
    // both are copied. BuildBatches then fills it with new batches, so the two systems share the
    // template but no batch.
    pkClone->m_spBatchNode = new NiNode(pkClone->GetBatchSlots());
    pkClone->BuildBatches();
    return pkClone;
}
