/*
 * Provides scene objects whose effects a test can read back, and writers that produce the matching
 * record bytes without going through the save code. The shape, the controller and the collision
 * object keep what they were told in public fields. The record writers build on each other: a node
 * part starts with an AV part, which starts with the NET part, and the writer's version decides
 * which fields appear and how wide they are.
 */
#pragma once
// Scene-hierarchy objects for the tests: a leaf with a model bound that
// records what visits it, a controller that moves its target, a collision
// object, and writers of the AV-object and node parts of scene records.
#include <cstdint>
#include <vector>

#include "engine/scene/NiCollisionObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "tests/scene/NiSceneRecords.h"

// A leaf whose world bound is its model bound moved by the world transform.
class TestShape : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestShape* pkClone = new TestShape;
        CopyMembers(pkClone, context);
        // CopyMembers is handed only what the base knows about, so the bound is copied here. The
        // property set is not copied here.
        pkClone->m_kModelBound = m_kModelBound;
        return pkClone;
    }
    void LoadFromStream(NiSceneStream& kStream) override
    {
        // The base part comes first, then centre x, y, z and radius. SaveToStream writes the same
        // order, and the two must change together or everything read afterwards shifts.
        NiAVObject::LoadFromStream(kStream);
        float af[4];
        kStream.ReadFloats(af, 4);
        m_kModelBound = SphereBound(Point3(af[0], af[1], af[2]), af[3]);
    }
    void SaveToStream(NiSceneStream& kStream) override
    {
        NiAVObject::SaveToStream(kStream);
        const float af[4] = {m_kModelBound.m_kCenter.x, m_kModelBound.m_kCenter.y, m_kModelBound.m_kCenter.z,
                             m_kModelBound.m_fRadius};
        kStream.WriteFloats(af, 4);
    }
    bool IsEqual(const NiObject* pOther) const override
    {
        // The cast is reached only once the base comparison has succeeded.
        return NiAVObject::IsEqual(pOther) && static_cast<const TestShape*>(pOther)->m_kModelBound == m_kModelBound;
    }
    void UpdateWorldBound() override { m_kModelBound.Transform(m_kWorld, m_kWorldBound); }
    void OnVisible(NiCamera*) override
    {
        // The list is shared by all shapes and is off while null. It belongs to the test that sets
        // it, which must set it back to null before the vector goes away.
        if (ms_pkVisited)
            ms_pkVisited->push_back(this);
    }
    void UpdatePropertiesDownward(NiPropertySet* pkSet) override { m_spSet = pkSet; }

    SphereBound m_kModelBound;
    // The set last handed down, held by a smart pointer so that a test can still inspect it after
    // the update.
    NiPropertySetPtr m_spSet;
    static inline std::vector<NiAVObject*>* ms_pkVisited = nullptr;
};

// Moves its target: translate = base + time * velocity.
class TestMoveController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestMoveController* pkClone = new TestMoveController;
        CopyMembers(pkClone, context);
        pkClone->m_kBase = m_kBase;
        pkClone->m_kVelocity = m_kVelocity;
        return pkClone;
    }
    void Update(float fTime) override
    {
        // Counted before the target is examined, so an update without a movable target counts too.
        // The time is used as given, without scaling: base x 1, velocity x 2 and time 3 place the
        // target at x 7.
        m_uiUpdates++;
        if (NiAVObject* pkTarget = DynamicCast<NiAVObject>(GetTarget()))
            pkTarget->SetTranslate(m_kBase + m_kVelocity * fTime);
    }
    bool AffectsTransform() const override { return true; }
    // Accepts everything, which is why Update has to check the target's type itself.
    bool AcceptsTarget(NiObjectNET*) const override { return true; }

    Point3 m_kBase;
    Point3 m_kVelocity;
    uint32_t m_uiUpdates = 0;
};

// Counts the owner's world-data changes; old files hand it their fields.
class TestCollision : public NiCollisionObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestCollision* pkClone = new TestCollision;
        // Enters the clone in the map under its original. The counters are not carried over and
        // start at their defaults.
        context.m_CloneMap.SetAt(this, pkClone);
        return pkClone;
    }
    void UpdateWorldData() override { m_uiWorldUpdates++; }
    void ModelDataChanged() override {}
    void ConvertOldCollisionData(const NiOldCollisionRecord& kRecord) override
    {
        SetSceneObject(kRecord.m_pkObject);
        m_usMode = kRecord.m_usMode;
        // The kind is in the stream only when the record has a volume. Reading it without one
        // would consume bytes of whatever follows.
        m_bHadVolume = kRecord.m_bHasBoundingVolume;
        // The old volume: its kind, here one without further fields.
        if (kRecord.m_bHasBoundingVolume)
            kRecord.m_pkStream->ReadU32(m_uiVolumeKind);
    }
    void FinishLinking(uint32_t, uint32_t) override { m_uiFinished++; }

    uint32_t m_uiWorldUpdates = 0;
    // Keeps 0xFFFF until an old record has been converted.
    uint16_t m_usMode = 0xFFFF;
    bool m_bHadVolume = false;
    uint32_t m_uiVolumeKind = 0;
    uint32_t m_uiFinished = 0;
};

// Each record points to its parent's, forming the chain of base classes. They are inline because
// this header can be included by several sources, and constinit so that they are ready before any
// start-up code runs.
inline constinit const NiTypeRecord TestShape::ms_Type = {"TestShape", &NiAVObject::ms_Type};
inline constinit const NiTypeRecord TestMoveController::ms_Type = {"TestMoveController", &NiTimeController::ms_Type};
inline constinit const NiTypeRecord TestCollision::ms_Type = {"TestCollision", &NiCollisionObject::ms_Type};

// Must run before a scene holding these two classes is loaded from bytes. TestMoveController gets
// no loader here.
inline void RegisterTestAVClasses()
{
    NiRegisterLoader("TestShape", []() -> NiObject* { return new TestShape; });
    NiRegisterLoader("TestCollision", []() -> NiObject* { return new TestCollision; });
}

inline TestShape* MakeShape(const Point3& kCenter, float fRadius)
{
    TestShape* pkShape = new TestShape;
    pkShape->m_kModelBound = SphereBound(kCenter, fRadius);
    return pkShape;
}

// The fields of an AV object of a scene record at the writer's version.
struct AVPart
{
    const char* m_pcName = "obj";
    uint16_t m_usFlags = 0x10;
    Point3 m_kTranslate;
    Matrix3 m_kRotate;
    float m_fScale = 1.0f;
    Point3 m_kVelocity;                 // files before 5.0.0.19
    std::vector<int32_t> m_kProperties;
    bool m_bHasVolume = false;          // files before 5.0.0.19
    int32_t m_iCollision = -1;          // files from 5.0.0.19
    int32_t m_iController = -1;
};

// Fields go out in stream order, so no write may be moved. Links are written as unsigned, which
// turns -1 into 0xFFFFFFFF.
inline void WriteAVPart(NiSceneWriter& w, const AVPart& k)
{
    const uint32_t v = w.GetVersion();
    WriteNETPart(w, k.m_pcName, {}, k.m_iController);
    w.U16(k.m_usFlags);
    w.F32(k.m_kTranslate.x);
    w.F32(k.m_kTranslate.y);
    w.F32(k.m_kTranslate.z);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            w.F32(k.m_kRotate.GetEntry(r, c));
    w.F32(k.m_fScale);
    if (v < NiStreamVersion(5, 0, 0, 19))
    {
        w.F32(k.m_kVelocity.x);
        w.F32(k.m_kVelocity.y);
        w.F32(k.m_kVelocity.z);
    }
    w.U32(static_cast<uint32_t>(k.m_kProperties.size()));
    for (int32_t iLink : k.m_kProperties)
        w.U32(static_cast<uint32_t>(iLink));
    if (v < NiStreamVersion(4, 1, 0, 0))
        w.U32(k.m_bHasVolume ? 1 : 0);
    else if (v < NiStreamVersion(5, 0, 0, 19))
        w.U8(k.m_bHasVolume ? 1 : 0);
    else
        w.U32(static_cast<uint32_t>(k.m_iCollision));
}

inline void WriteNodePart(NiSceneWriter& w, const AVPart& k, const std::vector<int32_t>& kChildren)
{
    WriteAVPart(w, k);
    w.U32(static_cast<uint32_t>(kChildren.size()));
    for (int32_t iLink : kChildren)
        w.U32(static_cast<uint32_t>(iLink));
    w.U32(0);
}

// Uses the order TestShape::LoadFromStream reads, so an AV part followed by this makes up a
// TestShape record.
inline void WriteBound(NiSceneWriter& w, const SphereBound& k)
{
    w.F32(k.m_kCenter.x);
    w.F32(k.m_kCenter.y);
    w.F32(k.m_kCenter.z);
    w.F32(k.m_fRadius);
}
