/*
 * Groups several volumes so that they act as one: saving, transforming, copying, comparing and
 * intersecting walk the owned members in index order. The walks use members without a null test,
 * so each index below the count has to hold one. The collision routines cast their first argument
 * to UnionBV without a check, hand the work to the members by their own kinds, and record the
 * index of the member that hit.
 */
#include "engine/scene/collision/NiUnionBV.h"

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQFormat.h"

UnionBV::UnionBV() : BoundingVolume(UNION_BV), m_kMembers(2, 1)
{
}

UnionBV::~UnionBV()
{
    DeleteMembers();
    m_kMembers.SetSize(0);
}

void UnionBV::DeleteMembers()
{
    for (uint32_t i = 0; i < m_kMembers.GetSize(); i++)
        delete m_kMembers.GetAt(i);
    m_kMembers.RemoveAll();
}

void UnionBV::AddMember(BoundingVolume* pkMember)
{
    m_kMembers.AddFirstEmpty(pkMember);
}

void UnionBV::LoadFromStream(NiSceneStream& kStream)
{
    LoadMembers(kStream, 0);
}

// Nothing is cleared first: loaded members join those already held, so an empty union is expected,
// as CreateNested supplies. Members are created one nesting level deeper, and a union among them
// receives that depth through CreateNested.
void UnionBV::LoadMembers(NiSceneStream& kStream, uint32_t uiNesting)
{
    uint32_t uiCount = 0;
    // Every member record holds at least its 4-byte tag.
    if (!kStream.ReadCount(uiCount, 4))
        return;
    // Stops once the reader has failed. A member that comes back null is left out, so the union
    // can end up with fewer members than the count read.
    for (uint32_t i = 0; i < uiCount && !kStream.GetReader().HasFailed(); i++)
    {
        if (BoundingVolume* pkMember = BoundingVolume::CreateFromStream(kStream, uiNesting + 1))
            AddMember(pkMember);
    }
}

// The union is returned even when reading failed partway, holding what was loaded by then; the
// caller owns it.
BoundingVolume* UnionBV::CreateNested(NiSceneStream& kStream, uint32_t uiNesting)
{
    UnionBV* pkUnion = new UnionBV;
    pkUnion->LoadMembers(kStream, uiNesting);
    return pkUnion;
}

void UnionBV::SaveToStream(NiSceneStream& kStream) const
{
    BoundingVolume::SaveToStream(kStream);
    kStream.WriteU32(m_kMembers.GetSize());
    for (uint32_t i = 0; i < m_kMembers.GetSize(); i++)
        m_kMembers.GetAt(i)->SaveToStream(kStream);
}

// Expects this union to mirror the model, with the same kinds in the same order, which Create
// provides. If the counts differ, only the shared indices are updated: 3 members here and 2 in the
// model update 0 and 1 and leave 2 as it was.
void UnionBV::UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform)
{
    if (kModel.GetType() != UNION_BV)
        return;
    const UnionBV& kUnion = static_cast<const UnionBV&>(kModel);
    const uint32_t uiCount = m_kMembers.GetSize() < kUnion.GetMemberCount() ? m_kMembers.GetSize()
                                                                             : kUnion.GetMemberCount();
    for (uint32_t i = 0; i < uiCount; i++)
        m_kMembers.GetAt(i)->UpdateWorldData(*kUnion.GetMember(i), kTransform);
}

// Rebuilds the tree of kinds, nested unions included, without its geometry; UpdateWorldData or
// Copy can then fill it in.
BoundingVolume* UnionBV::Create() const
{
    UnionBV* pkUnion = new UnionBV;
    for (uint32_t i = 0; i < m_kMembers.GetSize(); i++)
        pkUnion->m_kMembers.SetAt(i, m_kMembers.GetAt(i)->Create());
    return pkUnion;
}

// A deep copy that shares no member with the original. The hit index is not carried over and
// starts at 0.
BoundingVolume* UnionBV::Clone() const
{
    UnionBV* pkUnion = new UnionBV;
    for (uint32_t i = 0; i < m_kMembers.GetSize(); i++)
        pkUnion->m_kMembers.SetAt(i, m_kMembers.GetAt(i)->Clone());
    return pkUnion;
}

void UnionBV::Copy(const BoundingVolume& kOther)
{
    // Copying a union onto itself has to stop here, because DeleteMembers would free the members
    // about to be read.
    if (kOther.GetType() != UNION_BV || &kOther == this)
        return;
    const UnionBV& kUnion = static_cast<const UnionBV&>(kOther);
    DeleteMembers();
    m_kMembers.SetSize(kUnion.GetMemberCount());
    for (uint32_t i = 0; i < kUnion.GetMemberCount(); i++)
    {
        const BoundingVolume* pkSource = kUnion.GetMember(i);
        // The old members may have been of other kinds, so new ones are made from the source. Copy
        // alone would not do: a sphere, for one, ignores a source of another kind.
        BoundingVolume* pkMember = pkSource->Create();
        pkMember->Copy(*pkSource);
        m_kMembers.SetAt(i, pkMember);
    }
}

// Order counts: the same members in another order compare unequal. The hit index plays no part.
bool UnionBV::IsEqual(const BoundingVolume& kOther) const
{
    if (kOther.GetType() != UNION_BV)
        return false;
    const UnionBV& kUnion = static_cast<const UnionBV&>(kOther);
    if (GetMemberCount() != kUnion.GetMemberCount())
        return false;
    for (uint32_t i = 0; i < GetMemberCount(); i++)
    {
        if (GetMember(i)->IsNotEqual(*kUnion.GetMember(i)))
            return false;
    }
    return true;
}

void UnionBV::AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const
{
    AppendKindLine(pcName, "UNION_BV", kLines);
    for (uint32_t i = 0; i < GetMemberCount(); i++)
    {
        // The 9 characters of the prefix, at most 11 for the number and the terminator make 21, so
        // the name fits.
        char acName[32];
        FormatText(acName, sizeof(acName), "   child %i", (int)i);
        GetMember(i)->AppendDebugLines(acName, kLines);
    }
}

// ---------------------------------------------------------------------------

bool TestUnionOther(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB)
{
    // The hit index is written only on success; after a false result it still holds its earlier
    // value.
    const UnionBV& kUnion = static_cast<const UnionBV&>(kA);
    for (uint32_t i = 0; i < kUnion.GetMemberCount(); i++)
    {
        if (BoundingVolume::Test(fT, *kUnion.GetMember(i), kVA, kB, kVB))
        {
            kUnion.SetHitIndex((int32_t)i);
            return true;
        }
    }
    return false;
}

bool FindUnionOther(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                    Point3& kNormalB)
{
    // The outputs belong to the first member in index order that hits, not to the earliest
    // contact: if member 0 hits at 0.8 and member 1 at 0.2, the time is 0.8 and the index 0.
    const UnionBV& kUnion = static_cast<const UnionBV&>(kA);
    for (uint32_t i = 0; i < kUnion.GetMemberCount(); i++)
    {
        if (BoundingVolume::FindIntersection(fT, *kUnion.GetMember(i), kVA, kB, kVB, fTime, kPoint, bCalcNormals,
                                             kNormalA, kNormalB))
        {
            kUnion.SetHitIndex((int32_t)i);
            return true;
        }
    }
    return false;
}

bool TestUnionUnion(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB)
{
    const UnionBV& kUA = static_cast<const UnionBV&>(kA);
    const UnionBV& kUB = static_cast<const UnionBV&>(kB);
    // Unions of 3 and 4 members take up to 12 member tests, the full number when nothing hits.
    for (uint32_t i = 0; i < kUA.GetMemberCount(); i++)
    {
        for (uint32_t j = 0; j < kUB.GetMemberCount(); j++)
        {
            // B's member goes first here, so the velocities change places too: each must stay with
            // its own volume.
            if (BoundingVolume::Test(fT, *kUB.GetMember(j), kVB, *kUA.GetMember(i), kVA))
            {
                kUA.SetHitIndex((int32_t)i);
                kUB.SetHitIndex((int32_t)j);
                return true;
            }
        }
    }
    return false;
}

bool FindUnionUnion(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                    Point3& kNormalB)
{
    const UnionBV& kUA = static_cast<const UnionBV&>(kA);
    const UnionBV& kUB = static_cast<const UnionBV&>(kB);
    // The first pair to hit wins here as well, so (0, 1) is reported ahead of (1, 0) even if its
    // contact comes later.
    for (uint32_t i = 0; i < kUA.GetMemberCount(); i++)
    {
        for (uint32_t j = 0; j < kUB.GetMemberCount(); j++)
        {
            // B's member goes first, so its normal is the first output.
            if (BoundingVolume::FindIntersection(fT, *kUB.GetMember(j), kVB, *kUA.GetMember(i), kVA, fTime, kPoint,
                                                 bCalcNormals, kNormalB, kNormalA))
            {
                kUA.SetHitIndex((int32_t)i);
                kUB.SetHitIndex((int32_t)j);
                return true;
            }
        }
    }
    return false;
}

bool TestUnionTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                       const Point3& kV1, const Point3& kV2, const Point3& kVT)
{
    const UnionBV& kUnion = static_cast<const UnionBV&>(kA);
    for (uint32_t i = 0; i < kUnion.GetMemberCount(); i++)
    {
        const BoundingVolume& kMember = *kUnion.GetMember(i);
        BoundingVolume::TriTestFunction pfnTest = BoundingVolume::GetTriTestFunction(kMember.GetType());
        // A kind with no triangle routine yields null and counts as a miss.
        if (pfnTest && pfnTest(fT, kMember, kVA, kV0, kV1, kV2, kVT))
        {
            kUnion.SetHitIndex((int32_t)i);
            return true;
        }
    }
    return false;
}

bool FindUnionTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                       const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                       bool bCalcNormals, Point3& kNormalA, Point3& kNormalT)
{
    const UnionBV& kUnion = static_cast<const UnionBV&>(kA);
    for (uint32_t i = 0; i < kUnion.GetMemberCount(); i++)
    {
        const BoundingVolume& kMember = *kUnion.GetMember(i);
        BoundingVolume::TriFindFunction pfnFind = BoundingVolume::GetTriFindFunction(kMember.GetType());
        // The routine writes straight into the caller's outputs; returning at the first hit keeps
        // later members from overwriting them.
        if (pfnFind && pfnFind(fT, kMember, kVA, kV0, kV1, kV2, kVT, fTime, kPoint, bCalcNormals, kNormalA, kNormalT))
        {
            kUnion.SetHitIndex((int32_t)i);
            return true;
        }
    }
    return false;
}
