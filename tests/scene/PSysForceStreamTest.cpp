// Scene-file forms of the force, field, air, collider and mesh update
// classes: records written field by field at each version gate load with
// the values the file holds (and the defaults of fields it predates), and a
// loaded file saves, loads and saves again to the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiMeshParticleSystem.h"
#include "engine/scene/particle/NiPSysAirFieldModifier.h"
#include "engine/scene/particle/NiPSysBombModifier.h"
#include "engine/scene/particle/NiPSysColliderManager.h"
#include "engine/scene/particle/NiPSysDragFieldModifier.h"
#include "engine/scene/particle/NiPSysDragModifier.h"
#include "engine/scene/particle/NiPSysGravityFieldModifier.h"
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiPSysMeshUpdateModifier.h"
#include "engine/scene/particle/NiPSysPlanarCollider.h"
#include "engine/scene/particle/NiPSysRadialFieldModifier.h"
#include "engine/scene/particle/NiPSysSphericalCollider.h"
#include "engine/scene/particle/NiPSysTurbulenceFieldModifier.h"
#include "engine/scene/particle/NiPSysVortexFieldModifier.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
constexpr uint32_t V10_0_1_0 = NiStreamVersion(10, 0, 1, 0);
constexpr uint32_t V10_0_1_14 = NiStreamVersion(10, 0, 1, 14);
constexpr uint32_t V10_0_1_19 = NiStreamVersion(10, 0, 1, 19);
constexpr uint32_t V10_1_0_0 = NiStreamVersion(10, 1, 0, 0);

void Points(NiSceneWriter& w, std::initializer_list<float> kValues)
{
    // The floats go out back to back with no count, so one call can span several neighbouring
    // fields: {0, 0, -1, 0.25, 2} in the gravity record is an axis, a decay and a strength.
    for (float f : kValues)
        w.F32(f);
}

// Records: 0 the anchor node, then one of each class; the anchor is link 0.
enum Record : int32_t
{
    // The values double as link numbers inside the file and as object indexes after loading, so
    // the order here is the record order. A new class goes in before RECORD_COUNT, which sizes the
    // record list.
    ANCHOR, GRAVITY, DRAG, BOMB, GRAVITY_FIELD, DRAG_FIELD, RADIAL, TURBULENCE, VORTEX, AIR, MANAGER, PLANE,
    SPHERE, MESHES, MESH, RECORD_COUNT
};

// The part that the six field classes share; the caller appends its class's own fields to the
// returned writer. The byte and the last float are read back as the use-max-distance flag and the
// maximum distance, 9.
NiSceneWriter FieldPart(uint32_t v, const char* pcName, float fMagnitude)
{
    NiSceneWriter w(v);
    WritePSysModifierPart(w, pcName, 4000, -1);
    w.U32(ANCHOR);
    Points(w, {fMagnitude, 0.5f});
    w.U8(1);
    w.F32(9.0f);
    return w;
}

NiSceneWriter ColliderPart(uint32_t v, float fBounce, int32_t iNext)
{
    NiSceneWriter w(v);
    w.F32(fBounce);
    w.U8(0);
    w.U8(1);
    w.U32(static_cast<uint32_t>(-1));
    w.U32(MANAGER);
    w.U32(static_cast<uint32_t>(iNext));
    w.U32(ANCHOR);
    return w;
}

std::vector<uint8_t> ForceFile(uint32_t v)
{
    // Sized up front so that a record is stored under its own number; the order in which the
    // bodies are built then does not matter.
    std::vector<TestRecord> kRecords(RECORD_COUNT);
    NiSceneWriter kNode(v);
    AVPart kAnchor;
    kAnchor.m_pcName = "anchor";
    WriteNodePart(kNode, kAnchor, {});
    kRecords[ANCHOR] = RawRecord("NiNode", kNode);

    NiSceneWriter w(v);
    WritePSysModifierPart(w, "gravity", 4000, -1);
    w.U32(ANCHOR);
    Points(w, {0, 0, -1, 0.25f, 2.0f});
    w.U32(1);
    // Older records end after the force type, here 1. The two floats must be left out there, or
    // the reader would meet bytes it does not expect.
    if (v >= V10_0_1_14)
        Points(w, {0.5f, 3.0f});
    kRecords[GRAVITY] = RawRecord("NiPSysGravityModifier", w);

    w = NiSceneWriter(v);
    // The last argument writes the modifier inactive, so that the test sees the active flag come
    // from the file.
    WritePSysModifierPart(w, "drag", 4000, -1, false);
    w.U32(ANCHOR);
    Points(w, {0, 1, 0, 0.2f, 3.0f, 6.0f});
    kRecords[DRAG] = RawRecord("NiPSysDragModifier", w);

    w = NiSceneWriter(v);
    WritePSysModifierPart(w, "bomb", 4000, -1);
    w.U32(ANCHOR);
    // The axis, then 4 and 7, of which 7 is read back as the delta-v. The two numbers after them
    // are the decay type, 2, and the symmetry type, 1; they differ, so a swapped pair would show.
    Points(w, {1, 0, 0, 4.0f, 7.0f});
    w.U32(2);
    w.U32(1);
    kRecords[BOMB] = RawRecord("NiPSysBombModifier", w);

    w = FieldPart(v, "gfield", 3.0f);
    Points(w, {0, 0, 2});
    kRecords[GRAVITY_FIELD] = RawRecord("NiPSysGravityFieldModifier", w);
    w = FieldPart(v, "dfield", 0.5f);
    w.U8(1);
    Points(w, {1, 0, 0});
    kRecords[DRAG_FIELD] = RawRecord("NiPSysDragFieldModifier", w);
    w = FieldPart(v, "radial", 1.0f);
    w.F32(2.0f);
    kRecords[RADIAL] = RawRecord("NiPSysRadialFieldModifier", w);
    w = FieldPart(v, "turbulence", 1.0f);
    w.F32(4.0f);
    kRecords[TURBULENCE] = RawRecord("NiPSysTurbulenceFieldModifier", w);
    w = FieldPart(v, "vortex", 1.0f);
    Points(w, {0, 1, 0});
    kRecords[VORTEX] = RawRecord("NiPSysVortexFieldModifier", w);
    w = FieldPart(v, "air", 2.0f);
    // Three zeros for the direction, to reach the fallback checked in the test. The bytes below
    // are inherit rotation, component only and enable spread; the last is off while the spread
    // itself is still 0.25.
    Points(w, {0, 0, 0, 0.5f, 1.0f});
    w.U8(1);
    w.U8(1);
    w.U8(0);
    w.F32(0.25f);
    kRecords[AIR] = RawRecord("NiPSysAirFieldModifier", w);

    w = NiSceneWriter(v);
    WritePSysModifierPart(w, "colliders", 5000, -1);
    // Links the head of the chain only. The sphere is reached through the plane's next link, which
    // gives manager, plane, sphere, end.
    w.U32(PLANE);
    kRecords[MANAGER] = RawRecord("NiPSysColliderManager", w);
    w = ColliderPart(v, 0.5f, SPHERE);
    Points(w, {2.0f, 3.0f, 1, 0, 0, 0, 0, 1});
    kRecords[PLANE] = RawRecord("NiPSysPlanarCollider", w);
    w = ColliderPart(v, 0.75f, -1);
    if (v >= V10_0_1_19)
        w.F32(4.0f);
    kRecords[SPHERE] = RawRecord("NiPSysSphericalCollider", w);

    w = NiSceneWriter(v);
    WritePSysModifierPart(w, "meshes", 3000, -1);
    // Two mesh slots, the second with no mesh: an empty slot has to survive loading, not be
    // squeezed out.
    w.U32(2);
    w.U32(MESH);
    w.U32(static_cast<uint32_t>(-1));
    kRecords[MESHES] = RawRecord("NiPSysMeshUpdateModifier", w);
    NiSceneWriter kMesh(v);
    WriteNodePart(kMesh, AVPart(), {});
    kRecords[MESH] = RawRecord("NiNode", kMesh);

    // Every record is made a top object. The stream then holds them all, including the anchor, to
    // which the modifiers have only a plain link; a node held by nobody would be gone after
    // loading, as the last test shows.
    std::vector<int32_t> kTops;
    for (int32_t i = 0; i < RECORD_COUNT; i++)
        kTops.push_back(i);
    return SceneBytes(v, kRecords, kTops);
}

template <class T>
T* At(NiSceneStream& kStream, Record e)
{
    return DynamicCast<T>(kStream.GetObjectAt(e));
}

class PSysForceStreamTest : public PSysTest
{
};
} // namespace

// The saved bytes are compared with those of a second save and not with ForceFile(v), since
// loading can change a value: the mesh update's order goes in as 3000 and comes out as 6500.
TEST_F(PSysForceStreamTest, EachGateLoadsItsFieldsAndSavesLoadsAndSavesToTheSameBytes)
{
    for (uint32_t v : {V10_0_1_0, V10_0_1_14, V10_0_1_19, V10_1_0_0, V_CURRENT})
    {
        SCOPED_TRACE(VersionText(v));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, ForceFile(v)));
        ASSERT_EQ(kStream.GetTopObjectCount(), (uint32_t)RECORD_COUNT);
        NiAVObject* pkAnchor = At<NiAVObject>(kStream, ANCHOR);
        ASSERT_TRUE(pkAnchor);

        NiPSysGravityModifier* pkGravity = At<NiPSysGravityModifier>(kStream, GRAVITY);
        ASSERT_TRUE(pkGravity);
        EXPECT_EQ(pkGravity->GetGravityObj(), pkAnchor);
        EXPECT_EQ(pkGravity->GetGravityAxis(), Point3(0, 0, -1));
        EXPECT_EQ(pkGravity->GetDecay(), 0.25f);
        EXPECT_EQ(pkGravity->GetStrength(), 2.0f);
        EXPECT_EQ(pkGravity->GetForceType(), 1u);
        // The defaults for fields the file predates are turbulence 0 and scale 1; the written 0.5
        // and 3 differ from both.
        EXPECT_EQ(pkGravity->GetTurbulence(), v >= V10_0_1_14 ? 0.5f : 0.0f);
        EXPECT_EQ(pkGravity->GetTurbulenceScale(), v >= V10_0_1_14 ? 3.0f : 1.0f);

        NiPSysDragModifier* pkDrag = At<NiPSysDragModifier>(kStream, DRAG);
        ASSERT_TRUE(pkDrag);
        EXPECT_FALSE(pkDrag->GetActive());
        EXPECT_EQ(pkDrag->GetDragAxis(), Point3(0, 1, 0));
        EXPECT_EQ(pkDrag->GetRangeFalloff(), 6.0f);
        NiPSysBombModifier* pkBomb = At<NiPSysBombModifier>(kStream, BOMB);
        ASSERT_TRUE(pkBomb);
        EXPECT_EQ(pkBomb->GetDeltaV(), 7.0f);
        EXPECT_EQ(pkBomb->GetDecayType(), 2u);
        EXPECT_EQ(pkBomb->GetSymmType(), 1u);

        NiPSysGravityFieldModifier* pkGField = At<NiPSysGravityFieldModifier>(kStream, GRAVITY_FIELD);
        ASSERT_TRUE(pkGField);
        EXPECT_EQ(pkGField->GetFieldObj(), pkAnchor);
        EXPECT_EQ(pkGField->GetMaxDistance(), 9.0f);
        EXPECT_TRUE(pkGField->GetUseMaxDistance());
        EXPECT_EQ(pkGField->GetDirection(), Point3(0, 0, 2));
        NiPSysDragFieldModifier* pkDField = At<NiPSysDragFieldModifier>(kStream, DRAG_FIELD);
        ASSERT_TRUE(pkDField);
        EXPECT_TRUE(pkDField->GetUseDirection());
        EXPECT_EQ(At<NiPSysRadialFieldModifier>(kStream, RADIAL)->GetRadialType(), 2.0f);
        NiPSysTurbulenceFieldModifier* pkTurbulence = At<NiPSysTurbulenceFieldModifier>(kStream, TURBULENCE);
        ASSERT_TRUE(pkTurbulence);
        // The record holds 4 and the getter returns its reciprocal, 1 / 4 = 0.25. Handing the
        // field straight through would give 4.
        EXPECT_EQ(pkTurbulence->GetPeriod(), 0.25f);
        EXPECT_EQ(At<NiPSysVortexFieldModifier>(kStream, VORTEX)->GetDirection(), Point3(0, 1, 0));
        NiPSysAirFieldModifier* pkAir = At<NiPSysAirFieldModifier>(kStream, AIR);
        ASSERT_TRUE(pkAir);
        // A zero direction blows along +x.
        EXPECT_EQ(pkAir->GetUnitDirection(), Point3(1, 0, 0));
        EXPECT_TRUE(pkAir->GetInheritRotation());
        EXPECT_TRUE(pkAir->GetComponentOnly());
        EXPECT_FALSE(pkAir->GetEnableSpread());
        EXPECT_EQ(pkAir->GetSpread(), 0.25f);

        NiPSysColliderManager* pkManager = At<NiPSysColliderManager>(kStream, MANAGER);
        NiPSysPlanarCollider* pkPlane = At<NiPSysPlanarCollider>(kStream, PLANE);
        NiPSysSphericalCollider* pkSphere = At<NiPSysSphericalCollider>(kStream, SPHERE);
        ASSERT_TRUE(pkManager && pkPlane && pkSphere);
        EXPECT_EQ(pkManager->GetColliders(), pkPlane);
        EXPECT_EQ(pkPlane->GetNext(), pkSphere);
        EXPECT_EQ(pkPlane->GetManager(), pkManager);
        EXPECT_EQ(pkPlane->GetColliderObj(), pkAnchor);
        EXPECT_TRUE(pkPlane->GetDieOnCollide());
        EXPECT_EQ(pkPlane->GetHeight(), 3.0f);
        EXPECT_EQ(pkPlane->GetYAxis(), Point3(0, 0, 1));
        EXPECT_EQ(pkSphere->GetBounce(), 0.75f);
        EXPECT_EQ(pkSphere->GetRadius(), v >= V10_0_1_19 ? 4.0f : 1.0f);

        NiPSysMeshUpdateModifier* pkMeshes = At<NiPSysMeshUpdateModifier>(kStream, MESHES);
        ASSERT_TRUE(pkMeshes);
        // Written at 3000; runs after the position update.
        EXPECT_EQ(pkMeshes->GetOrder(), 6500u);
        // The count stays 2 although only one slot has a mesh. The slot numbers must hold, since
        // pools are matched to meshes by index.
        ASSERT_EQ(pkMeshes->GetMeshCount(), 2u);
        EXPECT_EQ(pkMeshes->GetMeshAt(0), kStream.GetObjectAt(MESH));
        EXPECT_EQ(pkMeshes->GetMeshAt(1), nullptr);

        const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
        // The loop starts behind the anchor. IsEqual() has to compare contents, as the two streams
        // hold separate objects, and the check relies on the save keeping each object at the same
        // index.
        for (int32_t i = GRAVITY; i < RECORD_COUNT; i++)
            EXPECT_TRUE(kAgain.GetObjectAt(i)->IsEqual(kStream.GetObjectAt(i))) << i;
        EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
    }
}

TEST_F(PSysForceStreamTest, AColliderChainThatComesBackOnItselfIsRefusedAndFreed)
{
    std::vector<TestRecord> kRecords;
    NiSceneWriter w(V_CURRENT);
    WritePSysModifierPart(w, "colliders", 5000, -1);
    w.U32(1);
    kRecords.push_back(RawRecord("NiPSysColliderManager", w));
    for (int32_t iNext : {2, 3, 2})
    {
        w = ColliderPart(V_CURRENT, 1.0f, iNext);
        w.F32(1.0f);
        kRecords.push_back(RawRecord("NiPSysSphericalCollider", w));
    }
    // Records 2 and 3 point at each other. A chain link to another class is
    // refused as well.
    NiSceneWriter kNode(V_CURRENT);
    WriteNodePart(kNode, AVPart(), {});
    for (const std::vector<TestRecord>& kFile :
         {kRecords, std::vector<TestRecord>{kRecords[0], RawRecord("NiNode", kNode)}})
    {
        NiSceneStream kStream;
        EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, kFile)));
    }
}

// Record 0 is the system, 1 its data, 2 a node the data links to, 3 the mesh update and 4 the
// mesh. The pools belong to the data but their meshes come from the modifier, so filling has to
// wait until both are loaded and linked.
TEST_F(PSysForceStreamTest, MeshUpdateFillsPoolsAfterLinkingByFileVersion)
{
    // Old files: one pool per mesh. Newer ones asking for filled pools: each
    // pool with a mesh is filled with clones of it.
    for (uint32_t v : {V10_1_0_0, V_CURRENT})
    {
        SCOPED_TRACE(VersionText(v));
        PSysDataRecord kData;
        kData.m_kPositions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        kData.m_kInfo.resize(3);
        NiSceneWriter kDataBody = PSysDataBody(v, kData);
        // The newer layout alone carries these fields: a number, the fill flag, then the count of
        // pools and the size of each one, here 2, 1 and 2.
        if (v > V10_1_0_0)
        {
            kDataBody.U32(3);
            kDataBody.U8(1);                    // fill the pools
            kDataBody.U32(3);
            for (uint32_t ui : {2, 1, 2})
                kDataBody.U32(ui);
        }
        kDataBody.U32(2);
        NiSceneWriter kNode(v);
        WriteNodePart(kNode, AVPart(), {});
        NiSceneWriter kMeshes(v);
        // Target 0 is the particle system, whose own modifier list {3} points back here.
        WritePSysModifierPart(kMeshes, "meshes", 6500, 0);
        kMeshes.U32(2);
        // Both slots name record 4, so the first two pools are filled from one and the same node.
        kMeshes.U32(4);
        kMeshes.U32(4);
        const std::vector<uint8_t> kFile = SceneBytes(
            v, {RawRecord("NiMeshParticleSystem", ParticleSystemBody(v, 1, true, {3})), RawRecord("NiMeshPSysData", kDataBody),
                RawRecord("NiNode", kNode), RawRecord("NiPSysMeshUpdateModifier", kMeshes),
                RawRecord("NiNode", kNode)});
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, kFile));
        NiMeshParticleSystem* pkSystem = DynamicCast<NiMeshParticleSystem>(kStream.GetObjectAt(0));
        ASSERT_TRUE(pkSystem);
        NiMeshPSysData* pkData = static_cast<NiMeshPSysData*>(pkSystem->GetPSysData());
        if (v == V10_1_0_0)
        {
            // Two mesh slots give two pools, and with no fill flag in the file they stay empty.
            ASSERT_EQ(pkData->GetPoolCount(), 2u);
            EXPECT_EQ(pkData->GetPool(1)->m_kInstances.GetSize(), 0u);
        }
        else
        {
            ASSERT_EQ(pkData->GetPoolCount(), 3u);
            EXPECT_EQ(pkData->GetPool(0)->m_kInstances.GetSize(), 2u);
            EXPECT_EQ(pkData->GetPool(1)->m_kInstances.GetSize(), 1u);
            // No mesh for the third pool.
            EXPECT_EQ(pkData->GetPool(2)->m_kInstances.GetSize(), 0u);
            // The pool must hold a clone. Handing out record 4 itself would let two particles
            // share one node.
            EXPECT_NE(pkData->GetPool(0)->m_kInstances.GetAt(0), kStream.GetObjectAt(4));
        }
        const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
        EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
    }
}

// Runs complete files from disk through the load and save round trip. Unlike in ForceFile(), the
// modifiers sit in a particle system, so the forces file can also be simulated.
TEST_F(PSysForceStreamTest, TheFuzzSeedsOfForcesAndMeshUpdatesLoadAndSaveBack)
{
    // Written by tools/make_particle_seeds.py from the file layout.
    for (const char* pcVersion : {"10.1.0.0", "10.4.0.1"})
    {
        SCOPED_TRACE(pcVersion);
        for (const char* pcKind : {"forces", "meshupdate"})
        {
            const std::string kPath = std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/particles_" +
                                      pcKind + "_v" + pcVersion + ".nif";
            std::ifstream kFile(kPath, std::ios::binary);
            // The extra parentheses keep this from being read as a function declaration. A file
            // that cannot be opened gives an empty kBytes, and the path printed by the assertion
            // below tells which one to look for.
            const std::vector<uint8_t> kBytes((std::istreambuf_iterator<char>(kFile)),
                                              std::istreambuf_iterator<char>());
            NiSceneStream kStream;
            ASSERT_TRUE(LoadSceneBytes(kStream, kBytes)) << kPath;
            NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(kStream.GetObjectAt(0));
            ASSERT_TRUE(pkSystem);
            if (std::string(pcKind) == "forces")
            {
                EXPECT_EQ(pkSystem->GetModifierCount(), 11u);
                NiPSysColliderManager* pkManager =
                    static_cast<NiPSysColliderManager*>(pkSystem->GetModifierByName("colliders"));
                ASSERT_TRUE(pkManager && pkManager->GetColliders() && pkManager->GetColliders()->GetNext());
                EXPECT_EQ(static_cast<NiPSysSphericalCollider*>(pkManager->GetColliders()->GetNext())->GetRadius(),
                          4.0f);
                NiPSysAirFieldModifier* pkAir = static_cast<NiPSysAirFieldModifier*>(pkSystem->GetModifierByName("air"));
                ASSERT_TRUE(pkAir);
                EXPECT_EQ(pkAir->GetUnitDirection(), Point3(0, 0, 1));
                EXPECT_EQ(pkAir->GetFieldObj(), kStream.GetObjectAt(1));
                // One step through every modifier stays finite.
                pkSystem->Simulate(0.0f);
                pkSystem->Simulate(0.5f);
                for (uint16_t i = 0; i < pkSystem->GetPSysData()->GetActiveVertexCount(); i++)
                {
                    const Point3& v = pkSystem->GetPSysData()->GetParticleInfo()[i].m_kVelocity;
                    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << i;
                }
            }
            else
            {
                NiPSysMeshUpdateModifier* pkMeshes =
                    static_cast<NiPSysMeshUpdateModifier*>(pkSystem->GetModifierByName("meshes"));
                ASSERT_TRUE(pkMeshes);
                EXPECT_EQ(pkMeshes->GetOrder(), 6500u);
                NiMeshPSysData* pkData = static_cast<NiMeshPSysData*>(pkSystem->GetPSysData());
                ASSERT_EQ(pkData->GetPoolCount(), 2u);
                const bool bFilled = std::string(pcVersion) != "10.1.0.0";
                EXPECT_EQ(pkData->GetPool(0)->m_kInstances.GetSize(), bFilled ? 2u : 0u);
                EXPECT_EQ(pkData->GetPool(1)->m_kInstances.GetSize(), bFilled ? 1u : 0u);
            }
            const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
            NiSceneStream kAgain;
            ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
            EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
        }
    }
}

TEST_F(PSysForceStreamTest, AnAnchorTheLoadedSceneDoesNotKeepIsDropped)
{
    // The anchor node is no top object and nothing holds it.
    NiSceneWriter w(V_CURRENT);
    // Record 0 is the modifier and record 1 the anchor. The link does not keep the node alive, so
    // once loading lets go of it the modifier's pointer has to be cleared; left as it was, it
    // would point at freed memory.
    WritePSysModifierPart(w, "gravity", 4000, -1);
    w.U32(1);
    Points(w, {0, 0, -1, 0.0f, 1.0f});
    w.U32(0);
    Points(w, {0.0f, 1.0f});
    NiSceneWriter kNode(V_CURRENT);
    WriteNodePart(kNode, AVPart(), {});
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(
        kStream, SceneBytes(V_CURRENT, {RawRecord("NiPSysGravityModifier", w), RawRecord("NiNode", kNode)})));
    NiPSysGravityModifier* pkGravity = DynamicCast<NiPSysGravityModifier>(kStream.GetObjectAt(0));
    ASSERT_TRUE(pkGravity);
    EXPECT_EQ(pkGravity->GetGravityObj(), nullptr);
}
