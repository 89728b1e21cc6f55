/*
 * Routes pairs of moving volumes to the intersection routine for their two kinds, and reads volume
 * records from a scene stream. Startup fills one shared set of function tables and installs two
 * hooks; until then, and again after Shutdown, lookups give null and dispatch reports no contact.
 * FindIntersection tries the table cell for the given order, then the cell for the reverse order.
 * Reading does not depend on that state: a record's tag picks a reader from a constant table, and
 * a nesting depth is handed along so that unions within unions stay bounded.
 */
#include "engine/scene/collision/NiBoundingVolume.h"

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiBoxBVIntersect.h"
#include "engine/scene/collision/NiBoxBVMovingTests.h"
#include "engine/scene/collision/NiBoxBoxIntersect.h"
#include "engine/scene/collision/NiCapsuleBVIntersect.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiHalfSpaceBV.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/collision/NiUnionBV.h"
#include "library/foundation/CQLog.h"

namespace
{

bool s_bStarted = false;
BoundingVolume::BoundHook s_pfnBoundHook = nullptr;
BoundingVolume::PointSetHook s_pfnPointSetHook = nullptr;

// Range check that must come before a kind indexes a table. It admits 0 to 5, so BASE_BV (-1), the
// kind of a default-constructed volume, is refused.
bool IsKind(int32_t iKind)
{
    return iKind >= 0 && iKind < BoundingVolume::MAX_BV;
}

// Old files' kind 3: twelve floats, the centre in 1 to 3, the radius in 12.
BoundingVolume* ReadOldSphere(NiSceneStream& kStream, uint32_t)
{
    // The whole record is read although only four values are used. Stopping early would leave the
    // stream inside this record and misalign whatever is read next.
    float afValue[12];
    for (float& fValue : afValue)
        kStream.ReadFloat(fValue);
    return new SphereBV(Point3(afValue[0], afValue[1], afValue[2]), afValue[11]);
}

// The unnamed depth parameter is there only to match CreateFunction; of the readers in the table,
// it matters to the one for unions.
BoundingVolume* ReadSphere(NiSceneStream& kStream, uint32_t)
{
    return SphereBV::CreateFromStream(kStream);
}
BoundingVolume* ReadBox(NiSceneStream& kStream, uint32_t)
{
    return BoxBV::CreateFromStream(kStream);
}
BoundingVolume* ReadCapsule(NiSceneStream& kStream, uint32_t)
{
    return CapsuleBV::CreateFromStream(kStream);
}
BoundingVolume* ReadHalfSpace(NiSceneStream& kStream, uint32_t)
{
    return HalfSpaceBV::CreateFromStream(kStream);
}

// Indexed by kind; constant, so that records read the same before and after
// the collision start-up.
typedef BoundingVolume* (*CreateFunction)(NiSceneStream& kStream, uint32_t uiNesting);
// The order of entries must follow the kind enumeration, since the tag from the stream is the
// index. Tag 3 therefore selects ReadOldSphere and tag 4 UnionBV::CreateNested.
constexpr CreateFunction s_apfnCreate[BoundingVolume::MAX_BV] = {
    ReadSphere, ReadBox, ReadCapsule, ReadOldSphere, UnionBV::CreateNested, ReadHalfSpace,
};

SphereBV* s_pkBoundSphere = nullptr;

// Returns the same object on each call, created on first use. A second call overwrites the values
// of the first, so a caller that needs two bounds at once must copy the first before asking for
// the second. Shutdown deletes the object, after which pointers obtained here are invalid.
BoundingVolume* BoundToSphere(float fRadius, const Point3& kCenter)
{
    if (!s_pkBoundSphere)
        s_pkBoundSphere = new SphereBV;
    s_pkBoundSphere->m_kCenter = kCenter;
    s_pkBoundSphere->m_fRadius = fRadius;
    return s_pkBoundSphere;
}

} // namespace

// Constant initialisation puts the null cells in place before any dynamic initialiser runs, so a
// dispatch from a static constructor finds no routine instead of unset memory.
constinit BoundingVolume::DispatchTables BoundingVolume::ms_kTables = {};

// Mixed pairs are entered in one order only, and the dispatchers reach the other order by swapping
// the operands. A new routine must be stored under the kind it expects as its first volume:
// TestBoxSphere sits at [BOX_BV][SPHERE_BV], so it receives the box first. Entering it at the
// mirrored cell would hand it a sphere as a box.
void BoundingVolume::FillTables(DispatchTables& kT)
{
    using BV = BoundingVolume;
    kT.m_aapfnTest[BV::SPHERE_BV][BV::SPHERE_BV] = TestSphereSphere;
    kT.m_aapfnFind[BV::SPHERE_BV][BV::SPHERE_BV] = FindSphereSphere;
    kT.m_aapfnTest[BV::BOX_BV][BV::SPHERE_BV] = TestBoxSphere;
    kT.m_aapfnFind[BV::BOX_BV][BV::SPHERE_BV] = FindBoxSphere;
    kT.m_aapfnTest[BV::BOX_BV][BV::BOX_BV] = TestBoxBox;
    kT.m_aapfnFind[BV::BOX_BV][BV::BOX_BV] = FindBoxBox;
    kT.m_aapfnTest[BV::BOX_BV][BV::CAPSULE_BV] = TestBoxCapsule;
    kT.m_aapfnFind[BV::BOX_BV][BV::CAPSULE_BV] = FindBoxCapsule;
    kT.m_aapfnTest[BV::CAPSULE_BV][BV::SPHERE_BV] = TestCapsuleSphere;
    kT.m_aapfnFind[BV::CAPSULE_BV][BV::SPHERE_BV] = FindCapsuleSphere;
    kT.m_aapfnTest[BV::CAPSULE_BV][BV::CAPSULE_BV] = TestCapsuleCapsule;
    kT.m_aapfnFind[BV::CAPSULE_BV][BV::CAPSULE_BV] = FindCapsuleCapsule;
    const int32_t aiOther[] = {BV::SPHERE_BV, BV::BOX_BV, BV::CAPSULE_BV, BV::HALFSPACE_BV};
    for (int32_t iOther : aiOther)
    {
        // One routine serves a union against each of these kinds, with the union as first operand.
        kT.m_aapfnTest[BV::UNION_BV][iOther] = TestUnionOther;
        kT.m_aapfnFind[BV::UNION_BV][iOther] = FindUnionOther;
    }
    kT.m_aapfnFind[BV::UNION_BV][BV::OLD_SPHERE_BV] = FindUnionOther;
    kT.m_aapfnTest[BV::UNION_BV][BV::UNION_BV] = TestUnionUnion;
    kT.m_aapfnFind[BV::UNION_BV][BV::UNION_BV] = FindUnionUnion;
    kT.m_aapfnTest[BV::HALFSPACE_BV][BV::SPHERE_BV] = TestHalfSpaceSphere;
    kT.m_aapfnFind[BV::HALFSPACE_BV][BV::SPHERE_BV] = FindHalfSpaceSphere;
    kT.m_aapfnTest[BV::HALFSPACE_BV][BV::BOX_BV] = TestHalfSpaceBox;
    kT.m_aapfnFind[BV::HALFSPACE_BV][BV::BOX_BV] = FindHalfSpaceBox;
    kT.m_aapfnTest[BV::HALFSPACE_BV][BV::CAPSULE_BV] = TestHalfSpaceCapsule;
    kT.m_aapfnFind[BV::HALFSPACE_BV][BV::CAPSULE_BV] = FindHalfSpaceCapsule;
    kT.m_aapfnTest[BV::HALFSPACE_BV][BV::HALFSPACE_BV] = TestHalfSpaces;
    kT.m_aapfnFind[BV::HALFSPACE_BV][BV::HALFSPACE_BV] = FindHalfSpaces;

    kT.m_apfnTriTest[BV::SPHERE_BV] = TestSphereTriangle;
    kT.m_apfnTriFind[BV::SPHERE_BV] = FindSphereTriangle;
    kT.m_apfnTriTest[BV::BOX_BV] = TestBoxTriangle;
    kT.m_apfnTriFind[BV::BOX_BV] = FindBoxTriangle;
    kT.m_apfnTriTest[BV::CAPSULE_BV] = TestCapsuleTriangle;
    kT.m_apfnTriFind[BV::CAPSULE_BV] = FindCapsuleTriangle;
    kT.m_apfnTriTest[BV::UNION_BV] = TestUnionTriangle;
    kT.m_apfnTriFind[BV::UNION_BV] = FindUnionTriangle;
    kT.m_apfnTriTest[BV::HALFSPACE_BV] = TestHalfSpaceTriangle;
    kT.m_apfnTriFind[BV::HALFSPACE_BV] = FindHalfSpaceTriangle;
}

// The base has no fields beyond the tag, which the caller has already consumed.
void BoundingVolume::LoadFromStream(NiSceneStream&)
{
}

void BoundingVolume::SaveToStream(NiSceneStream& kStream) const
{
    kStream.WriteI32(GetType());
}

int32_t BoundingVolume::GetType() const
{
    return m_iKind;
}

int32_t BoundingVolume::GetHitIndex() const
{
    return 0;
}

BoundingVolume* BoundingVolume::CreateFromStream(NiSceneStream& kStream)
{
    return CreateFromStream(kStream, 0);
}

BoundingVolume* BoundingVolume::CreateFromStream(NiSceneStream& kStream, uint32_t uiNesting)
{
    int32_t iKind = BASE_BV;
    if (!kStream.ReadI32(iKind))
        return nullptr;
    if (!IsKind(iKind))
    {
        LogPrintf("WARN", "scene file '%s': bounding volume of unknown kind %d\n", kStream.GetPath(), iKind);
        kStream.GetReader().Fail();
        return nullptr;
    }
    // Depths 0 to 31 pass and depth 32 is refused. Only unions are checked, so a sphere or box at
    // depth 32 is still read.
    if (iKind == UNION_BV && uiNesting >= MAX_UNION_NESTING)
    {
        LogPrintf("WARN", "scene file '%s': unions nested deeper than %u\n", kStream.GetPath(),
                  MAX_UNION_NESTING);
        kStream.GetReader().Fail();
        return nullptr;
    }
    // The index is in range here because IsKind has already rejected other tags. The depth is
    // passed on unchanged.
    return s_apfnCreate[iKind](kStream, uiNesting);
}

bool BoundingVolume::FindIntersection(float fT, const BoundingVolume& kA, const Point3& kVA,
                                      const BoundingVolume& kB, const Point3& kVB, float& fTime, Point3& kPoint,
                                      bool bCalcNormals, Point3& kNormalA, Point3& kNormalB)
{
    const int32_t a = kA.m_iKind, b = kB.m_iKind;
    if (!IsKind(a) || !IsKind(b))
        return false;
    if (FindFunction pfn = ms_kTables.m_aapfnFind[a][b])
        return pfn(fT, kA, kVA, kB, kVB, fTime, kPoint, bCalcNormals, kNormalA, kNormalB);
    // Volumes, velocities and normal outputs are swapped together. For a sphere A and a box B,
    // cell [0][1] is null, so FindBoxSphere from cell [1][0] runs with B first and writes the
    // box's normal to kNormalB. Swapping only some of them would pair a volume with the wrong
    // velocity or normal.
    if (FindFunction pfn = ms_kTables.m_aapfnFind[b][a])
        return pfn(fT, kB, kVB, kA, kVA, fTime, kPoint, bCalcNormals, kNormalB, kNormalA);
    return false;
}

BoundingVolume::TriTestFunction BoundingVolume::GetTriTestFunction(int32_t iKind)
{
    return IsKind(iKind) ? ms_kTables.m_apfnTriTest[iKind] : nullptr;
}

BoundingVolume::TriFindFunction BoundingVolume::GetTriFindFunction(int32_t iKind)
{
    return IsKind(iKind) ? ms_kTables.m_apfnTriFind[iKind] : nullptr;
}

BoundingVolume::TestFunction BoundingVolume::GetTestFunction(int32_t iFirst, int32_t iSecond)
{
    // Looks up exactly the order given, without trying the mirrored cell. For sphere and box, in
    // that order, the result is null although box and sphere has a routine, so a caller has to try
    // both orders itself.
    return IsKind(iFirst) && IsKind(iSecond) ? ms_kTables.m_aapfnTest[iFirst][iSecond] : nullptr;
}

BoundingVolume::FindFunction BoundingVolume::GetFindFunction(int32_t iFirst, int32_t iSecond)
{
    return IsKind(iFirst) && IsKind(iSecond) ? ms_kTables.m_aapfnFind[iFirst][iSecond] : nullptr;
}

BoundingVolume* BoundingVolume::FromSphereBound(const Point3& kCenter, float fRadius)
{
    // The hook takes the radius first, the reverse of this function's parameter order.
    return s_pfnBoundHook ? s_pfnBoundHook(fRadius, kCenter) : nullptr;
}

BoundingVolume* BoundingVolume::FromPointSet(uint16_t usCount, const Point3* pkPoints)
{
    return s_pfnPointSetHook ? s_pfnPointSetHook(usCount, pkPoints) : nullptr;
}

void BoundingVolume::Startup()
{
    // A repeated call returns here. Starts are not counted, so a single Shutdown undoes any number
    // of Startup calls.
    if (s_bStarted)
        return;
    s_bStarted = true;
    FillTables(ms_kTables);
    s_pfnBoundHook = BoundToSphere;
    s_pfnPointSetHook = BoxBV::FromPoints;
}

void BoundingVolume::Shutdown()
{
    if (!s_bStarted)
        return;
    s_bStarted = false;
    // Assigning a value-initialised set nulls all cells, which puts dispatch back to its state
    // before start-up.
    ms_kTables = DispatchTables{};
    s_pfnBoundHook = nullptr;
    s_pfnPointSetHook = nullptr;
    delete s_pkBoundSphere;
    // Clearing the pointer lets BoundToSphere allocate a new sphere after a restart and makes a
    // later delete harmless.
    s_pkBoundSphere = nullptr;
}

bool BoundingVolume::IsStarted()
{
    return s_bStarted;
}

// The order x, y, z must match WritePoint, or saved records would load with swapped coordinates.
void BoundingVolume::ReadPoint(NiSceneStream& kStream, Point3& kPoint)
{
    kStream.ReadFloat(kPoint.x);
    kStream.ReadFloat(kPoint.y);
    kStream.ReadFloat(kPoint.z);
}

void BoundingVolume::WritePoint(NiSceneStream& kStream, const Point3& kPoint)
{
    kStream.WriteFloat(kPoint.x);
    kStream.WriteFloat(kPoint.y);
    kStream.WriteFloat(kPoint.z);
}

void BoundingVolume::AppendKindLine(const char* pcName, const char* pcKindName, PtrArray<char>& kLines)
{
    kLines.Add(DebugTextString(pcName, pcKindName));
}
