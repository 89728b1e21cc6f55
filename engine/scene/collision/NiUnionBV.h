#pragma once
// Union volume (kind 4): member volumes, owned, in slot order. A test against
// a union succeeds with its first member that succeeds, and the union keeps
// that member's index.
#include "engine/scene/NiContainers.h"
#include "engine/scene/collision/NiBoundingVolume.h"

class UnionBV : public BoundingVolume
{
public:
    UnionBV();
    ~UnionBV() override;

    // A member count, then that many volume records.
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) const override;
    int32_t GetHitIndex() const override { return m_iHitIndex; }
    // Member i of this takes the image of member i of the model.
    void UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform) override;
    // Default members of the same kinds.
    BoundingVolume* Create() const override;
    BoundingVolume* Clone() const override;
    void Copy(const BoundingVolume& kOther) override;
    bool IsEqual(const BoundingVolume& kOther) const override;
    // The kind line, then each member's lines under "   child <i>".
    void AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const override;

    // Takes ownership; the member goes into the lowest empty slot.
    void AddMember(BoundingVolume* pkMember);
    uint32_t GetMemberCount() const { return m_kMembers.GetSize(); }
    BoundingVolume* GetMember(uint32_t uiIndex) const { return m_kMembers.GetAt(uiIndex); }
    void SetHitIndex(int32_t iIndex) const { m_iHitIndex = iIndex; }

    // Members of a union at the given nesting depth (0 for the outermost).
    void LoadMembers(NiSceneStream& kStream, uint32_t uiNesting);

    // The creation-table entry of kind 4.
    static BoundingVolume* CreateNested(NiSceneStream& kStream, uint32_t uiNesting);

private:
    void DeleteMembers();

    PtrArray<BoundingVolume> m_kMembers;
    // Written by the tests and finds, which take volumes as constant.
    mutable int32_t m_iHitIndex = 0;
};

// Member-wise routines: every member moves with the union's velocity. The
// union is the first party.
bool TestUnionOther(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB);
bool FindUnionOther(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                    Point3& kNormalB);
// Pairs (i, j) in the order of A's members, then B's; both hit indices set.
bool TestUnionUnion(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB);
bool FindUnionUnion(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                    Point3& kNormalB);
// Each member through its own kind's triangle routine.
bool TestUnionTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                       const Point3& kV1, const Point3& kV2, const Point3& kVT);
bool FindUnionTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                       const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                       bool bCalcNormals, Point3& kNormalA, Point3& kNormalT);
