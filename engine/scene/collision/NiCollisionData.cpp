/*
 * Keeps the collision state of one scene object and the data derived from it, and carries that
 * state through loading, saving and cloning. Loading runs in steps: the stream fills the modes and
 * the volume, linking marks geometry data to be kept, and FinishLinking turns old mode values into
 * current ones. The world volume follows UpdateWorldData, while the world vertices are only marked
 * stale there and transformed on request. The triangle lookup and the OBB tree both rest on that
 * vertex array, so it has to be allocated and refreshed before triangles are read.
 */
#include "engine/scene/collision/NiCollisionData.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTransformRoutines.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "engine/scene/collision/NiBoundingVolume.h"
#include "engine/scene/collision/NiOBBTree.h"

namespace
{
// From this version the file holds both modes; before it one old value.
constexpr uint32_t VERSION_CURRENT_MODES = NiStreamVersion(10, 0, 1, 6);
// Files before this one keep the geometry data of triangle modes at link.
constexpr uint32_t VERSION_KEEP_AT_LINK = NiStreamVersion(10, 0, 1, 16);
// Highest old value, and the last index of the five-entry table in ConvertOldModes.
constexpr uint32_t OLD_MODE_MAX = 4;

// Set between Startup and Shutdown. It is a flag and not a count, so one Shutdown undoes any
// number of Startup calls.
bool s_bStarted = false;

const char* PropagationName(uint32_t uiMode)
{
    static const char* const s_apcNames[] = {"PROPAGATE_ON_SUCCESS", "PROPAGATE_ON_FAILURE", "PROPAGATE_ALWAYS",
                                             "PROPAGATE_NEVER"};
    return uiMode < 4 ? s_apcNames[uiMode] : "UNKNOWN!!!";
}

const char* CollisionName(uint32_t uiMode)
{
    static const char* const s_apcNames[] = {"USE_OBB", "USE_TRI", "USE_ABV", "NOTEST", "USE_NIBOUND"};
    return uiMode < 5 ? s_apcNames[uiMode] : "UNKNOWN!!!";
}

bool TestsTriangles(NiCollisionData::CollisionMode eMode)
{
    return eMode == NiCollisionData::USE_OBB || eMode == NiCollisionData::USE_TRI;
}

NiTriBasedGeomData* TriangleData(NiAVObject* pkObject)
{
    NiTriBasedGeom* pkGeom = DynamicCast<NiTriBasedGeom>(pkObject);
    return pkGeom ? DynamicCast<NiTriBasedGeomData>(pkGeom->GetModelData()) : nullptr;
}
} // namespace

NiCollisionData::NiCollisionData() = default;

NiCollisionData::NiCollisionData(NiAVObject* pkSceneObject)
{
    m_pkSceneObject = pkSceneObject;
    if (pkSceneObject && pkSceneObject->GetCollisionObject() != this)
        pkSceneObject->SetCollisionObject(this);
}

NiCollisionData::~NiCollisionData()
{
    // The array came from NiContainerAlloc and so cannot go through delete like the volumes and
    // the tree, which this object owns.
    FreeWorldVertices();
    delete m_pkModelABV;
    delete m_pkWorldABV;
    delete m_pkOBBTree;
}

void NiCollisionData::FreeWorldVertices()
{
    NiContainerFree(m_pkWorldVertex);
    m_pkWorldVertex = nullptr;
    m_usWorldVertexCount = 0;
}

NiCollisionData* NiCollisionData::GetCollisionData(const NiAVObject* pkObject)
{
    return pkObject ? DynamicCast<NiCollisionData>(pkObject->GetCollisionObject()) : nullptr;
}

// ---------------------------------------------------------------------------
void NiCollisionData::SetSceneObject(NiAVObject* pkObject)
{
    NiCollisionObject::SetSceneObject(pkObject);
    // Uses the mode as it stands now: with the default NOTEST this changes nothing, and a mode set
    // later through SetCollisionMode does not touch the flags.
    KeepGeometryData(pkObject, m_eCollisionMode);
}

void NiCollisionData::UpdateWorldData()
{
    if (m_pkModelABV && m_pkWorldABV && m_pkSceneObject)
        m_pkWorldABV->UpdateWorldData(*m_pkModelABV, m_pkSceneObject->GetWorldTransform());
    // Marking is cheap, so an object that moves often pays for a vertex transform only when a test
    // next asks for the array.
    m_bWorldVerticesStale = true;
}

void NiCollisionData::ModelDataChanged() {}

void NiCollisionData::SetModelABV(BoundingVolume* pkVolume)
{
    // Both old volumes go first, so the volume passed in must not be the one already held.
    delete m_pkModelABV;
    delete m_pkWorldABV;
    m_pkModelABV = pkVolume;
    m_pkWorldABV = nullptr;
    if (!pkVolume)
        return;
    m_pkWorldABV = pkVolume->Create();
    if (m_pkSceneObject)
        m_pkWorldABV->UpdateWorldData(*pkVolume, m_pkSceneObject->GetWorldTransform());
}

void NiCollisionData::KeepGeometryData(NiAVObject* pkObject, CollisionMode eMode)
{
    NiGeometry* pkGeom = DynamicCast<NiGeometry>(pkObject);
    if (!pkGeom || !pkGeom->GetModelData() || !TestsTriangles(eMode))
        return;
    NiGeometryData* pkData = pkGeom->GetModelData();
    // ORed in, so flags set by others survive; nothing here clears them when the mode changes
    // back.
    pkData->SetKeepFlags((uint8_t)(pkData->GetKeepFlags() | KEEP_GEOMETRY_MASK));
}

// ---------------------------------------------------------------------------
void NiCollisionData::AllocateWorldVertices()
{
    NiTriBasedGeomData* pkData = TriangleData(m_pkSceneObject);
    // An existing array is left alone even if the data has grown, so pointers into it and a tree
    // built on it stay valid.
    if (!pkData || m_pkWorldVertex)
        return;
    const uint16_t usCount = pkData->GetVertexCount();
    if (usCount == 0)
        return;
    m_pkWorldVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usCount));
    m_usWorldVertexCount = usCount;
    m_bWorldVerticesStale = true;
    // Copied only here: without an array GetTriangleCount answers 0, and loops over it do nothing.
    m_usTriangles = pkData->GetTriangleCount();
}

void NiCollisionData::UpdateWorldVertices()
{
    NiGeometry* pkGeom = DynamicCast<NiGeometry>(m_pkSceneObject);
    if (!pkGeom || !pkGeom->GetModelData() || !m_pkWorldVertex || !m_bWorldVerticesStale)
        return;
    const NiGeometryData* pkData = pkGeom->GetModelData();
    if (!pkData->GetVertices())
        return;
    // Data replaced since the array was made may hold more vertices than it.
    uint16_t usCount = pkData->GetVertexCount();
    // An array made for 100 vertices gets only the first 100 of a 150-vertex replacement;
    // GetWorldTriangle turns down triangles that use the rest.
    if (usCount > m_usWorldVertexCount)
        usCount = m_usWorldVertexCount;
    g_pfnTransformPoints(usCount, pkData->GetVertices(), m_pkWorldVertex, pkGeom->GetWorldTransform());
    m_bWorldVerticesStale = false;
}

bool NiCollisionData::GetWorldTriangle(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const
{
    pkP0 = pkP1 = pkP2 = nullptr;
    const NiTriBasedGeomData* pkData = TriangleData(m_pkSceneObject);
    if (!m_pkWorldVertex || !pkData || usTriangle >= pkData->GetTriangleCount())
        return false;
    uint16_t usI0 = 0, usI1 = 0, usI2 = 0;
    pkData->GetTriangleCorners(usTriangle, usI0, usI1, usI2);
    // Two equal corners, as in (4, 4, 5), span no area; strips use such triangles as joins.
    if (usI0 == usI1 || usI1 == usI2 || usI0 == usI2)
        return false;
    if (usI0 >= m_usWorldVertexCount || usI1 >= m_usWorldVertexCount || usI2 >= m_usWorldVertexCount)
        return false;
    pkP0 = &m_pkWorldVertex[usI0];
    pkP1 = &m_pkWorldVertex[usI1];
    pkP2 = &m_pkWorldVertex[usI2];
    return true;
}

void NiCollisionData::BuildOBBTree(int iBinSize)
{
    // One tree per object for good: later calls return here, whatever bin size they pass.
    if (m_pkOBBTree)
        return;
    NiTriBasedGeomData* pkData = TriangleData(m_pkSceneObject);
    const bool bShape = DynamicCast<NiTriShape>(m_pkSceneObject) != nullptr;
    const bool bStrips = DynamicCast<NiTriStrips>(m_pkSceneObject) != nullptr;
    if (!pkData || !pkData->GetVertices() || (!bShape && !bStrips))
        return;
    // The tree is handed this array's address, so the array must exist before the tree does.
    if (!m_pkWorldVertex)
    {
        AllocateWorldVertices();
        UpdateWorldVertices();
    }
    // A tree over the vertex array the world array mirrors; data replaced by
    // a larger one cannot be indexed safely.
    if (!m_pkWorldVertex || pkData->GetVertexCount() > m_usWorldVertexCount)
        return;
    const uint16_t usTriangles = pkData->GetTriangleCount();
    if (usTriangles == 0)
        return;
    // Room for the worst case. A strip of 10 triangles with 4 joins keeps 6 and fills the first 18
    // of 30 slots.
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3u * usTriangles));
    uint16_t usKept = 0;
    for (uint16_t t = 0; t < usTriangles; t++)
    {
        uint16_t usI0 = 0, usI1 = 0, usI2 = 0;
        pkData->GetTriangleCorners(t, usI0, usI1, usI2);
        // Strips carry degenerate joining triangles; lists keep every one.
        if (bStrips && (usI0 == usI1 || usI1 == usI2 || usI0 == usI2))
            continue;
        pusList[3 * usKept] = usI0;
        pusList[3 * usKept + 1] = usI1;
        pusList[3 * usKept + 2] = usI2;
        usKept++;
    }
    if (usKept > 0)
        m_pkOBBTree = new OBBTree(usKept, pusList, pkData->GetVertices(), m_pkWorldVertex, iBinSize);
    NiContainerFree(pusList);
}

// ---------------------------------------------------------------------------
void NiCollisionData::LoadInlineCollision(const NiOldCollisionRecord& kRecord)
{
    SetSceneObject(kRecord.m_pkObject);
    // The old mode value is parked here undecoded until ConvertOldModes splits it, so it must not
    // be read as a propagation mode before then.
    m_ePropagationMode = (PropagationMode)kRecord.m_usMode;
    if (!kRecord.m_bHasBoundingVolume || !kRecord.m_pkStream)
        return;
    SetModelABV(BoundingVolume::CreateFromStream(*kRecord.m_pkStream));
}

void NiCollisionData::ConvertOldCollisionData(const NiOldCollisionRecord& kRecord)
{
    LoadInlineCollision(kRecord);
}

void NiCollisionData::ConvertOldModes(uint32_t uiFileVersion)
{
    // Must run once per object: old value 2 becomes PROPAGATE_ON_SUCCESS, which is 0, and a second
    // pass would read that as old value 0 and give PROPAGATE_NEVER.
    const uint32_t uiOld = m_ePropagationMode;
    if (uiFileVersion >= VERSION_CURRENT_MODES || uiOld > OLD_MODE_MAX)
        return;
    static const PropagationMode s_aePropagation[] = {PROPAGATE_NEVER, PROPAGATE_NEVER, PROPAGATE_ON_SUCCESS,
                                                      PROPAGATE_ALWAYS, PROPAGATE_ALWAYS};
    m_ePropagationMode = s_aePropagation[uiOld];
    // Old values 1 and 4 carry no collision mode: NOTEST stays.
    if (uiOld == 1 || uiOld == 4)
        return;
    // Old value 3 ends as PROPAGATE_ALWAYS with USE_ABV if there is a volume and with USE_OBB if
    // not. The choice needs the volume, so it must be loaded by now.
    m_eCollisionMode = m_pkModelABV ? USE_ABV : USE_OBB;
    // Earlier calls saw NOTEST and did nothing, so the flags are added now that the mode is known.
    KeepGeometryData(m_pkSceneObject, m_eCollisionMode);
}

void NiCollisionData::FinishLinking(uint32_t uiFileVersion, uint32_t)
{
    ConvertOldModes(uiFileVersion);
}

// ---------------------------------------------------------------------------
void NiCollisionData::LoadFromStream(NiSceneStream& stream)
{
    NiCollisionObject::LoadFromStream(stream);
    uint32_t uiValue = 0;
    // Old files hold one mode value and no collision mode, so that stays NOTEST until
    // FinishLinking.
    if (stream.GetFileVersion() < VERSION_CURRENT_MODES)
    {
        stream.ReadU32(uiValue);
        m_ePropagationMode = (PropagationMode)uiValue;
    }
    else
    {
        stream.ReadU32(uiValue);
        m_ePropagationMode = (PropagationMode)uiValue;
        stream.ReadU32(uiValue);
        m_eCollisionMode = (CollisionMode)uiValue;
    }
    // The byte tells whether a volume follows; without reading it the stream would be out of step
    // for whatever comes next.
    uint8_t ucHasVolume = 0;
    stream.ReadU8(ucHasVolume);
    if (ucHasVolume)
        SetModelABV(BoundingVolume::CreateFromStream(stream));
}

void NiCollisionData::LinkFromStream(NiSceneStream& stream)
{
    NiCollisionObject::LinkFromStream(stream);
    if (stream.GetFileVersion() < VERSION_KEEP_AT_LINK)
        KeepGeometryData(m_pkSceneObject, m_eCollisionMode);
}

void NiCollisionData::SaveToStream(NiSceneStream& stream)
{
    NiCollisionObject::SaveToStream(stream);
    // Writes the current layout whatever version was loaded; the order must match the newer branch
    // of LoadFromStream.
    stream.WriteU32(m_ePropagationMode);
    stream.WriteU32(m_eCollisionMode);
    stream.WriteU8(m_pkModelABV ? 1 : 0);
    if (m_pkModelABV)
        m_pkModelABV->SaveToStream(stream);
}

NiObject* NiCollisionData::CreateClone(NiCloneContext& context)
{
    NiCollisionData* pkClone = new NiCollisionData;
    context.m_CloneMap.SetAt(this, pkClone);
    pkClone->m_ePropagationMode = m_ePropagationMode;
    pkClone->m_eCollisionMode = m_eCollisionMode;
    // The clone gets its own volume. Velocities, callback, vertex array and tree are not carried
    // over, so the last two are built afresh on demand.
    if (m_pkModelABV)
        pkClone->SetModelABV(m_pkModelABV->Clone());
    return pkClone;
}

bool NiCollisionData::IsEqual(const NiObject* pOther) const
{
    // Data without a scene object equals nothing, itself included.
    if (!NiObject::IsEqual(pOther) || !m_pkSceneObject)
        return false;
    const NiCollisionData* pkOther = DynamicCast<NiCollisionData>(pOther);
    if (!pkOther || m_ePropagationMode != pkOther->m_ePropagationMode ||
        m_eCollisionMode != pkOther->m_eCollisionMode)
        return false;
    // Only the volume types are compared, so two of the same type and different size count as
    // equal.
    if (m_pkModelABV && pkOther->m_pkModelABV)
        return m_pkModelABV->GetType() == pkOther->m_pkModelABV->GetType();
    return !m_pkModelABV && !pkOther->m_pkModelABV;
}

void NiCollisionData::AppendDebugLines(DebugLineList& lines) const
{
    NiCollisionObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
    AppendOwnDebugLines(lines);
}

void NiCollisionData::AppendOwnDebugLines(DebugLineList& lines) const
{
    lines.Add(DebugTextClassHeader("NiCollisionObject"));
    NiCollisionObject::AppendOwnDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiCollisionData"));
    lines.Add(DebugTextFormat("%s = %s", "m_ePropagationMode", PropagationName(m_ePropagationMode)));
    lines.Add(DebugTextFormat("%s = %s", "m_eCollisionMode", CollisionName(m_eCollisionMode)));
    if (m_pkModelABV)
        m_pkModelABV->AppendDebugLines("m_pkModelABV->Type", lines);
    const Point3* apkVelocity[2] = {&m_kLocalVelocity, &m_kWorldVelocity};
    const char* apcName[2] = {"m_kLocalVelocity", "m_kWorldVelocity"};
    for (int i = 0; i < 2; i++)
        lines.Add(DebugTextFormat("%s = (%g,%g,%g)", apcName[i], (double)apkVelocity[i]->x,
                                  (double)apkVelocity[i]->y, (double)apkVelocity[i]->z));
}

// ---------------------------------------------------------------------------
void NiCollisionData::Startup()
{
    if (s_bStarted)
        return;
    s_bStarted = true;
    NiRegisterLoader("NiCollisionData", []() -> NiObject* { return new NiCollisionData; });
    BoundingVolume::Startup();
}

void NiCollisionData::Shutdown()
{
    if (!s_bStarted)
        return;
    s_bStarted = false;
    NiUnregisterLoader("NiCollisionData");
    BoundingVolume::Shutdown();
}

bool NiCollisionData::IsStarted()
{
    return s_bStarted;
}

NI_IMPLEMENT_CLASS(NiCollisionData, NiCollisionObject)

namespace
{
struct NiCollisionModuleRegistration
{
    // Runs during static initialisation, so the module is registered without a call from
    // elsewhere.
    NiCollisionModuleRegistration()
    {
        RegisterSceneModule("NiCollision", &NiCollisionData::Startup, &NiCollisionData::Shutdown, "NiMain");
    }
} s_NiCollisionModule;
} // namespace
