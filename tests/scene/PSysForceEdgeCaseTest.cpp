// The edge cases of the force, field, air, collider, bound and mesh update
// modifiers as one table: each case builds its particles, runs the modifier
// and checks values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/scene/NiMath.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiMeshParticleSystem.h"
#include "engine/scene/particle/NiPSysAirFieldModifier.h"
#include "engine/scene/particle/NiPSysBombModifier.h"
#include "engine/scene/particle/NiPSysBoundUpdateModifier.h"
#include "engine/scene/particle/NiPSysColliderManager.h"
#include "engine/scene/particle/NiPSysDragFieldModifier.h"
#include "engine/scene/particle/NiPSysDragModifier.h"
#include "engine/scene/particle/NiPSysGravityFieldModifier.h"
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiPSysMeshUpdateModifier.h"
#include "engine/scene/particle/NiPSysPlanarCollider.h"
#include "engine/scene/particle/NiPSysRadialFieldModifier.h"
#include "engine/scene/particle/NiPSysSpawnModifier.h"
#include "engine/scene/particle/NiPSysSphericalCollider.h"
#include "engine/scene/particle/NiPSysTurbulenceFieldModifier.h"
#include "engine/scene/particle/NiPSysVortexFieldModifier.h"
#include "tests/scene/PSysForceTestSupport.h"

namespace
{
using Scene = PSysForceScene;

// A square of side 10 in the object's xy plane (the system's without one).
NiPSysPlanarCollider* Floor(float fBounce, NiAVObject* pkObject = nullptr)
{
    // The axes are left as the constructor sets them, and the cases rely on the normal then lying
    // along z. The size matters too: a particle crossing the plane outside the square is no hit.
    NiPSysPlanarCollider* pkPlane = new NiPSysPlanarCollider;
    pkPlane->SetBounce(fBounce);
    pkPlane->SetWidth(10.0f);
    pkPlane->SetHeight(10.0f);
    pkPlane->SetColliderObj(pkObject);
    return pkPlane;
}

// Returns an attached manager without colliders. The order in which a case adds them matters when
// two are hit at the same time.
NiPSysColliderManager* Manager(Scene& s)
{
    NiPSysColliderManager* pkManager = new NiPSysColliderManager;
    pkManager->SetName("colliders");
    return s.Attach(pkManager);
}

void PlanarGravity(Scene& s)
{
    s.PlaceAnchor(Point3(5, 5, 5), QuarterTurnZ());
    NiPSysGravityModifier* pkGravity = s.Attach(new NiPSysGravityModifier(
        s.m_spAnchor, Point3(1, 0, 0), 0.0f, 1.0f, NiPSysGravityModifier::FORCE_PLANAR, 0.0f, 1.0f));
    EXPECT_STREQ(pkGravity->GetName(), "NiPSysGravityModifier:6");
    EXPECT_EQ(pkGravity->GetOrder(), 4000u);
    s.Add(Point3(0, 0, 0));
    s.Add(Point3(100, 0, 0), Point3(1, 0, 0), 0.5f);
    // Each particle is pushed for the time since its own last update: 1.0 s gives 1.6, and the
    // second one, updated at 0.5, gets 0.8 on top of its velocity. The quarter turn takes the axis
    // from x to y.
    pkGravity->Update(1.0f, s.Data());
    // 1.6 units per s^2 along the turned axis (+y).
    ExpectNear(s.Velocity(0), Point3(0, 1.6f, 0));
    ExpectNear(s.Velocity(1), Point3(1, 0.8f, 0));
    // Force type 2 and a missing object do nothing.
    pkGravity->SetForceType(2);
    // The modifier doesn't move a particle's last update, so a working force would now act for 2 s
    // and add 3.2. An unchanged velocity therefore means no force at all.
    pkGravity->Update(2.0f, s.Data());
    ExpectNear(s.Velocity(0), Point3(0, 1.6f, 0));
    pkGravity->SetForceType(NiPSysGravityModifier::FORCE_PLANAR);
    pkGravity->SetGravityObj(nullptr);
    pkGravity->Update(2.0f, s.Data());
    ExpectNear(s.Velocity(0), Point3(0, 1.6f, 0));
}

void DragThreePercentPerThirtieth(Scene& s)
{
    NiPSysDragModifier* pkDrag = s.Attach(new NiPSysDragModifier);
    pkDrag->SetDragObj(s.m_spAnchor);
    pkDrag->SetPercentage(0.03f);
    // The two particles differ only in their last update: 0 for the first and -1.5 for the second,
    // which makes its step 1.5 s + 1/30 s, or 46 thirtieths.
    s.Add(Point3(0, 1, 0), Point3(10, 5, 0));
    s.Add(Point3(0, 1, 0), Point3(10, 5, 0), -1.5f);
    pkDrag->Update(1.0f / 30.0f, s.Data());
    // 3 % of the axial speed per thirtieth; the rest untouched.
    EXPECT_NEAR(s.Velocity(0).x, 9.7f, 1e-4f);
    EXPECT_EQ(s.Velocity(0).y, 5.0f);
    // 0.03 x 46 thirtieths is above 1: the axial speed is gone.
    EXPECT_EQ(s.Velocity(1).x, 0.0f);
    EXPECT_EQ(s.Velocity(1).y, 5.0f);
}

void DragFadesToNoneAtTheRangeFalloff(Scene& s)
{
    NiPSysDragModifier* pkDrag = s.Attach(new NiPSysDragModifier);
    pkDrag->SetDragObj(s.m_spAnchor);
    pkDrag->SetPercentage(0.1f);
    pkDrag->SetRange(1.0f);
    pkDrag->SetRangeFalloff(2.0f);
    s.Add(Point3(0, 2, 0), Point3(10, 0, 0));
    s.Add(Point3(0, 1.5f, 0), Point3(10, 0, 0));
    s.Add(Point3(0, 0.5f, 0), Point3(10, 0, 0));
    // The step is one thirtieth. At distance 0.5, inside the range, the full 10 % is taken. At
    // 1.5, halfway from range 1 to falloff 2, it is 5 %, giving 9.5. At 2 nothing is left of it.
    pkDrag->Update(0.0333333f, s.Data());
    EXPECT_EQ(s.Velocity(0).x, 10.0f);
    EXPECT_NEAR(s.Velocity(1).x, 9.5f, 1e-5f);
    EXPECT_NEAR(s.Velocity(2).x, 9.0f, 1e-5f);
}

void BombWithoutDecayPushesEveryParticle(Scene& s)
{
    NiPSysBombModifier* pkBomb = s.Attach(new NiPSysBombModifier);
    pkBomb->SetBombObj(s.m_spAnchor);
    pkBomb->SetDeltaV(2.0f);
    s.Add(Point3(100, 0, 0));
    s.Add(Point3(0, 3, 0));
    s.Add(Point3(0, 0, 1), Point3(0, 0, 0), 0.5f);   // updated already at the bomb's time
    pkBomb->Update(0.5f, s.Data());
    // The push is 2 x 0.5 s = 1 directly away from the bomb, the same at distance 100 as at 3. The
    // third particle has a step of 0 and stays at rest.
    ExpectNear(s.Velocity(0), Point3(1, 0, 0));
    ExpectNear(s.Velocity(1), Point3(0, 1, 0));
    ExpectNear(s.Velocity(2), Point3(0, 0, 0));
}

void LinearBombEndsAtItsDecayDistance(Scene& s)
{
    NiPSysBombModifier* pkBomb = s.Attach(new NiPSysBombModifier);
    pkBomb->SetBombObj(s.m_spAnchor);
    pkBomb->SetDeltaV(2.0f);
    pkBomb->SetDecay(2.0f);
    pkBomb->SetDecayType(NiPSysBombModifier::LINEAR);
    s.Add(Point3(2, 0, 0));
    s.Add(Point3(3, 0, 0));
    s.Add(Point3(0, -1, 0));
    pkBomb->Update(0.5f, s.Data());
    // The factor is (decay - distance) / decay. It is 0 at distance 2 and would be -0.5 at 3,
    // which must not turn into a pull towards the bomb.
    ExpectNear(s.Velocity(0), Point3(0, 0, 0));
    ExpectNear(s.Velocity(1), Point3(0, 0, 0));
    // F = (2 - 1) / 2: 2 x 0.5 x 0.5 away from the bomb.
    ExpectNear(s.Velocity(2), Point3(0, -0.5f, 0));
}

void BombWithoutObjectUsesItsAxisAsStored(Scene& s)
{
    NiPSysBombModifier* pkBomb = s.Attach(new NiPSysBombModifier);
    pkBomb->SetBombAxis(Point3(0, 2, 0));
    pkBomb->SetSymmType(NiPSysBombModifier::PLANAR);
    pkBomb->SetDeltaV(1.0f);
    // The x of 7 plays no part: for a planar bomb only the side of the plane counts.
    s.Add(Point3(7, -1, 0));
    pkBomb->Update(1.0f, s.Data());
    // Below the plane through the origin: pushed along -axis, not unitised.
    ExpectNear(s.Velocity(0), Point3(0, -2, 0));
}

void GravityFieldAttenuationTwo(Scene& s)
{
    NiPSysGravityFieldModifier* pkField = s.Attach(new NiPSysGravityFieldModifier);
    pkField->SetFieldObj(s.m_spAnchor);
    pkField->SetMagnitude(4.0f);
    pkField->SetAttenuation(2.0f);
    s.Add(Point3(2, 0, 0));
    s.Add(Point3(0, 0, 0.5f));
    s.Add(Point3(4, 0, 0));
    pkField->Update(0.5f, s.Data());
    // magnitude / distance^2 beyond 1, full magnitude inside.
    ExpectNear(s.Velocity(0), Point3(0, -0.5f, 0));
    ExpectNear(s.Velocity(1), Point3(0, -2.0f, 0));
    ExpectNear(s.Velocity(2), Point3(0, -0.125f, 0));
}

void RadialFieldGrowsWithDistance(Scene& s)
{
    NiPSysRadialFieldModifier* pkField = s.Attach(new NiPSysRadialFieldModifier);
    pkField->SetFieldObj(s.m_spAnchor);
    pkField->SetMagnitude(1.0f);
    // The field was given the object before this move, so the checks also show that it reads the
    // position when it updates.
    s.PlaceAnchor(Point3(1, 1, 1));
    s.Add(Point3(2, 1, 1));
    s.Add(Point3(1, 11, 1));
    s.Add(Point3(5, 5, 5), Point3(0, 0, 0), 1.0f);   // dt 0
    pkField->Update(1.0f, s.Data());
    // The push uses the whole offset from the object, not its unit vector: offsets of 1 and 10
    // give speeds of 1 and 10.
    ExpectNear(s.Velocity(0), Point3(1, 0, 0));
    ExpectNear(s.Velocity(1), Point3(0, 10, 0));
    ExpectNear(s.Velocity(2), Point3(0, 0, 0));
}

void VortexFieldCirclesItsAxis(Scene& s)
{
    NiPSysVortexFieldModifier* pkField = s.Attach(new NiPSysVortexFieldModifier);
    pkField->SetFieldObj(s.m_spAnchor);
    pkField->SetMagnitude(1.0f);
    // The length of 3 must not matter; the speeds below are 1 for a magnitude of 1.
    pkField->SetDirection(Point3(0, 0, 3));
    pkField->SetUseMaxDistance(true);
    pkField->SetMaxDistance(3.0f);
    s.Add(Point3(2, 0, 0));
    s.Add(Point3(0, 2, 7));
    s.Add(Point3(-2, 0, 0));
    s.Add(Point3(0, 0, 2));    // on the axis
    s.Add(Point3(4, 0, 0));    // beyond the maximum distance
    pkField->Update(1.0f, s.Data());
    // Perpendicular to the radius and the axis, one way round.
    ExpectNear(s.Velocity(0), Point3(0, -1, 0));
    ExpectNear(s.Velocity(2), Point3(0, 1, 0));
    ExpectNear(s.Velocity(3), Point3(0, 0, 0));
    ExpectNear(s.Velocity(4), Point3(0, 0, 0));
    // (0, 2, 7) is 7.3 from the object: beyond 3 as well.
    ExpectNear(s.Velocity(1), Point3(0, 0, 0));
    pkField->SetUseMaxDistance(false);
    pkField->Update(2.0f, s.Data());
    // The particle's last update is still 0, so the step is 2 s and the speed 2. Its height of 7
    // above the object drops out of the cross product.
    ExpectNear(s.Velocity(1), Point3(2, 0, 0));
}

void TurbulenceAtTenHertzKicksEveryTenthOfASecond(Scene& s)
{
    NiPSysTurbulenceFieldModifier* pkField = s.Attach(new NiPSysTurbulenceFieldModifier);
    pkField->SetFieldObj(s.m_spAnchor);
    pkField->SetMagnitude(2.0f);
    pkField->SetFrequency(10.0f);
    s.Add(Point3(1, 0, 0));
    // Repeats the draws of the modifier, which works only while the library's generator starts
    // from this same seed and nothing else draws in between.
    ClassicRand kRand(PSYS_SEED);
    Point3 kExpected(0, 0, 0);
    for (float t : {0.0f, 0.05f, 0.0999f, 0.1f, 0.15f, 0.2001f})
    {
        pkField->Update(t, s.Data());
        // At 10 per second a kick is due each 0.1 s, beginning with the first update. The times
        // 0.05, 0.0999 and 0.15 fall before the next one is due, and there the velocity must stay
        // as it was.
        if (t == 0.0f || t == 0.1f || t == 0.2001f)
        {
            // An impulse of three draws, not scaled by the step.
            const float x = kRand.S();
            const float y = kRand.S();
            const float z = kRand.S();
            kExpected = kExpected + Point3(x, y, z) * 2.0f;
        }
        ExpectNear(s.Velocity(0), kExpected);
    }
}

void AirSpreadOfARightAngleLeavesTheBackUnaffected(Scene& s)
{
    NiPSysAirFieldModifier* pkAir = s.Attach(new NiPSysAirFieldModifier);
    pkAir->SetFieldObj(s.m_spAnchor);
    pkAir->SetDirection(Point3(3, 0, 0));
    pkAir->SetMagnitude(2.0f);
    pkAir->SetAirFriction(0.5f);
    pkAir->SetEnableSpread(true);
    pkAir->SetSpread(1.0f);
    s.Add(Point3(1, 0, 0));
    s.Add(Point3(-1, 0, 0));
    s.Add(Point3(0, 4, 0));
    s.Add(Point3(5, 0, 0), Point3(3, 0, 0));   // faster than the air
    pkAir->Update(1.0f, s.Data());
    // The direction is made unit length, so the air moves at 2, not 6. The particle gains (2 - 0)
    // x 0.5 x 1 s = 1.
    ExpectNear(s.Velocity(0), Point3(1, 0, 0));
    ExpectNear(s.Velocity(1), Point3(0, 0, 0));
    // This particle sits at exactly 90 degrees, the edge of a spread of 1, and still counts as
    // inside. With spread on, the air blows from the object towards the particle, here along y.
    ExpectNear(s.Velocity(2), Point3(0, 1, 0));
    // Air at speed 2 does not slow a particle that already moves at 3 the same way.
    ExpectNear(s.Velocity(3), Point3(3, 0, 0));
}

void AirCarriesTheFieldObjectsMotion(Scene& s)
{
    NiPSysAirFieldModifier* pkAir = s.Attach(new NiPSysAirFieldModifier);
    pkAir->SetFieldObj(s.m_spAnchor);
    pkAir->SetInheritVelocity(1.0f);
    pkAir->SetAirFriction(1.0f);
    s.Add(Point3(5, 5, 5));
    // The first update after creation inherits nothing.
    pkAir->Update(0.0f, s.Data());
    ExpectNear(s.Velocity(0), Point3(0, 0, 0));
    // The object moves 1 unit between the updates at 0.0 and 0.1, which makes the inherited speed
    // 10.
    s.PlaceAnchor(Point3(0, 1, 0));
    pkAir->Update(0.1f, s.Data());
    // Air of speed 10 along the motion, gained at rate 1 for 0.1 s.
    ExpectNear(s.Velocity(0), Point3(0, 1, 0));
    // No friction, no change.
    pkAir->SetAirFriction(0.0f);
    s.PlaceAnchor(Point3(0, 3, 0));
    pkAir->Update(0.2f, s.Data());
    ExpectNear(s.Velocity(0), Point3(0, 1, 0));
}

void PlaneReflectsFromEitherSideScaledByBounce(Scene& s)
{
    NiPSysColliderManager* pkManager = Manager(s);
    NiPSysPlanarCollider* pkPlane = Floor(1.0f);
    pkManager->AddCollider(pkPlane);
    // Sets the start of the step. The manager follows each path from here to the update time, so
    // the spans below are 0 to 1.
    s.StepTo(0.0f);
    s.Add(Point3(0, 0, 1), Point3(0, 0, -4));
    s.Add(Point3(0, 0, -1), Point3(1, 0, 2));
    pkManager->Update(1.0f, s.Data());
    // From z = 1 at speed 4 the plane is reached after 0.25 s. The particle is put at the hit
    // point with the hit time as its last update, so the rest of the step is still to be moved.
    ExpectNear(s.Velocity(0), Point3(0, 0, 4));
    ExpectNear(s.Position(0), Point3(0, 0, 0));
    EXPECT_FLOAT_EQ(s.Info(0).m_fLastUpdate, 0.25f);
    ExpectNear(s.Velocity(1), Point3(1, 0, -2));
    // Coming from below at 2 per second, it hits after 0.5 s, by when x has moved 0.5.
    ExpectNear(s.Position(1), Point3(0.5f, 0, 0), 1e-4f);
    EXPECT_FLOAT_EQ(s.Info(1).m_fLastUpdate, 0.5f);

    pkPlane->SetBounce(0.5f);
    s.Position(0) = Point3(1, 1, 1);
    s.Velocity(0) = Point3(0, 0, -4);
    s.Position(1) = Point3(0, 0, 8);     // misses within the update
    s.Velocity(1) = Point3(0, 0, -4);
    // The system has not stepped, so this covers 0 to 1 again, whatever last update the first pass
    // left on the particles.
    pkManager->Update(1.0f, s.Data());
    ExpectNear(s.Velocity(0), Point3(0, 0, 2));
    ExpectNear(s.Velocity(1), Point3(0, 0, -4));
    // It held 0.5 from the earlier hit. A particle that hits nothing is set back to the start of
    // the step, so that its whole movement is still to come.
    EXPECT_EQ(s.Info(1).m_fLastUpdate, 0.0f);
}

void PlaneReachedAtTheEndOfTheUpdateIsSlidAlong(Scene& s)
{
    NiPSysColliderManager* pkManager = Manager(s);
    pkManager->AddCollider(Floor(1.0f));
    // At 4096 one float step is about 0.0005 s: a crossing in the later half
    // of it ends exactly at the update's time.
    const float t0 = 4096.0f;
    // The step is 1/2048 s, about 0.00049. The crossing comes after 1/3000 s, about 0.00033, which
    // is nearer to t1 than to t0 and so rounds to t1.
    const float t1 = std::nextafter(t0, 5000.0f);
    s.StepTo(t0);
    s.Add(Point3(0, 0, 1), Point3(2, 0, -3000));
    pkManager->Update(t1, s.Data());
    EXPECT_EQ(s.Info(0).m_fLastUpdate, t1);
    // With no time left after the hit, the part of the velocity into the plane is removed instead
    // of reflected, and the part along it stays.
    EXPECT_EQ(s.Velocity(0), Point3(2, 0, 0));
}

void PlaneHitDiesOrSpawns(Scene& s)
{
    NiPSysColliderManager* pkManager = Manager(s);
    NiPSysSpawnModifier* pkSpawner = s.Attach(new NiPSysSpawnModifier(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    pkSpawner->SetName("spawn");
    // One generation is enough: the parent is generation 0 and its child 1.
    pkSpawner->SetNumSpawnGenerations(1);
    NiPSysPlanarCollider* pkPlane = Floor(1.0f);
    pkPlane->SetSpawnOnCollide(true);
    pkPlane->SetSpawnModifier(pkSpawner);
    pkPlane->SetDieOnCollide(true);
    pkManager->AddCollider(pkPlane);
    s.StepTo(0.0f);
    s.Add(Point3(0, 0, 1), Point3(0, 0, -4));
    // Far from the plane and at rest, with a last update of -1 so that the change to the hit's
    // time can be seen.
    s.Add(Point3(3, 3, 3), Point3(0, 0, 0), -1.0f);
    pkManager->Update(1.0f, s.Data());
    // The hit particle is gone; the one moved into its slot takes the hit's
    // time and is not tested.
    ASSERT_EQ(s.Data()->GetActiveVertexCount(), 1u);
    ExpectNear(s.Position(0), Point3(3, 3, 3));
    EXPECT_FLOAT_EQ(s.Info(0).m_fLastUpdate, 0.25f);
    // One child at the collision point and time, waiting in the added block.
    ASSERT_EQ(s.Data()->GetNumAddedParticles(), 1u);
    // The removal shrank the live range to one particle but did not move the added block. The
    // child's slot must therefore come from the base and not from the active count.
    const uint16_t usChild = s.Data()->GetAddedParticlesBase();
    ExpectNear(s.Position(usChild), Point3(0, 0, 0));
    // Born at 0.25 in an update that ends at 1.0, so it is already 0.75 s old.
    EXPECT_FLOAT_EQ(s.Info(usChild).m_fAge, 0.75f);
    EXPECT_FLOAT_EQ(s.Info(usChild).m_fLastUpdate, 0.25f);
    EXPECT_EQ(s.Info(usChild).m_usGeneration, 1u);
}

void TwoCollidersInOneUpdateTheEarlierHitWins(Scene& s)
{
    NiPSysColliderManager* pkManager = Manager(s);
    s.PlaceAnchor(Point3(0, 0, 0.5f));
    NiPSysPlanarCollider* pkLow = Floor(1.0f);
    NiPSysPlanarCollider* pkHigh = Floor(0.5f, s.m_spAnchor);
    NiPSysPlanarCollider* pkSame = Floor(0.25f, s.m_spAnchor);
    // The low plane is added first although it is reached last, at 0.25. This shows that the hit
    // time decides before the order in the chain does.
    pkManager->AddCollider(pkLow);
    pkManager->AddCollider(pkHigh);
    pkManager->AddCollider(pkSame);
    s.StepTo(0.0f);
    s.Add(Point3(0, 0, 1), Point3(0, 0, -4));
    pkManager->Update(1.0f, s.Data());
    // The plane at z = 0.5 is reached first (t = 0.125); of the two planes
    // there, the first in the chain bounces it (by 0.5).
    EXPECT_FLOAT_EQ(s.Info(0).m_fLastUpdate, 0.125f);
    // Had the third collider won the tie, its bounce of 0.25 would give a speed of 1.
    ExpectNear(s.Velocity(0), Point3(0, 0, 2));
    ExpectNear(s.Position(0), Point3(0, 0, 0.5f));
}

void SphereCatchesAParticleLeavingFromInside(Scene& s)
{
    NiPSysColliderManager* pkManager = Manager(s);
    pkManager->AddCollider(new NiPSysSphericalCollider(1.0f, false, false, nullptr, s.m_spAnchor, 2.0f));
    s.StepTo(0.0f);
    s.Add(Point3(0, 0, 0), Point3(4, 0, 0));
    s.Add(Point3(1, 0, 0), Point3(0, 0, 0));   // still inside: no path, no hit
    pkManager->Update(1.0f, s.Data());
    // From the centre at speed 4 the radius of 2 is reached after 0.5 s, and the velocity is
    // turned back inwards.
    ExpectNear(s.Position(0), Point3(2, 0, 0));
    ExpectNear(s.Velocity(0), Point3(-4, 0, 0));
    EXPECT_FLOAT_EQ(s.Info(0).m_fLastUpdate, 0.5f);
    ExpectNear(s.Velocity(1), Point3(0, 0, 0));
    EXPECT_EQ(s.Info(1).m_fLastUpdate, 0.0f);
}

void BoundSamplesEveryFourthOfFiveHundred(Scene&)
{
    // Builds a scene of its own, with room for 500 particles, and leaves the one passed in unused.
    PSysForceScene s(500);
    NiPSysBoundUpdateModifier* pkBound = s.Attach(new NiPSysBoundUpdateModifier("bound", 4));
    for (uint16_t i = 0; i < 500; i++)
        s.Add(Point3((float)i, 0, 0));
    pkBound->Update(0.0f, s.Data());
    // Particles 0, 4, ... 496, each of radius 1: a full pass would reach 499.
    EXPECT_EQ(s.Data()->GetBound().m_kCenter, Point3(248, 0, 0));
    // In x the box runs from 0 - 1 to 496 + 1, a width of 498; in y and z it is 2 wide. The radius
    // is half its diagonal, hence the 4 + 4 under the root.
    EXPECT_NEAR(s.Data()->GetBound().m_fRadius, std::sqrt(498.0 * 498.0 + 8.0) / 2.0, 1e-3);
    for (int k = 1; k < 4; k++)
        pkBound->Update(0.0f, s.Data());
    // After four updates every particle has contributed (step bound 0 only
    // through particle 0's position, the start of every partial box).
    const SphereBound& kBound = s.Data()->GetBound();
    for (uint16_t i = 1; i < 500; i++)
        EXPECT_LE((s.Position(i) - kBound.m_kCenter).Length() + 1.0f, kBound.m_fRadius + 1e-3f) << i;
    // Particle 0 is checked without its radius, since by now it counts only as a point.
    EXPECT_LE((s.Position(0) - kBound.m_kCenter).Length(), kBound.m_fRadius);
    // The step runs through 0 to 3 and is back at 0 after four updates.
    EXPECT_EQ(pkBound->GetCurrentStep(), 0u);
}

void AutomaticSkipOnAThousandSlots(Scene&)
{
    PSysForceScene kLarge(1000);
    NiPSysBoundUpdateModifier* pkBound = kLarge.Attach(new NiPSysBoundUpdateModifier("bound", -1));
    kLarge.Add(Point3(1, 2, 3));
    pkBound->Update(0.0f, kLarge.Data());
    // Only one particle is live, so the skip follows from the number of slots and not from the
    // live count.
    EXPECT_EQ(pkBound->GetUpdateSkip(), 21);
}

void MeshesByGeneration(Scene&)
{
    NiMeshParticleSystemPtr spSystem =
        new NiMeshParticleSystem(4, NewArray<Point3>(4), nullptr, NewArray<Quaternion>(4, Quaternion(1, 0, 0, 0)),
                                 nullptr);
    NiMeshPSysData* pkData = static_cast<NiMeshPSysData*>(spSystem->GetPSysData());
    NiPSysMeshUpdateModifier* pkMeshes = new NiPSysMeshUpdateModifier("meshes");
    // Told apart by their children: the second mesh has one.
    RefPtr<NiNode> spFirst = new NiNode;
    RefPtr<NiNode> spSecond = new NiNode;
    spSecond->AttachChild(new NiNode);
    pkMeshes->SetMeshAt(0, spFirst);
    pkMeshes->SetMeshAt(1, spSecond);
    spSystem->AddModifier(pkMeshes);
    EXPECT_EQ(pkMeshes->GetOrder(), 6500u);
    for (uint16_t usGeneration : {0, 1, 5})
    {
        const uint16_t usSlot = pkData->AddParticle();
        // The generation has to be set before InitializeNewParticle, which picks the mesh by it.
        // Generation 5 is past the two meshes and gets the last one.
        pkData->GetParticleInfo()[usSlot].m_usGeneration = usGeneration;
        pkData->GetVertices()[usSlot] = Point3((float)usSlot, 1, 2);
        pkData->GetRadii()[usSlot] = -0.5f;
        pkData->GetSizes()[usSlot] = 3.0f;
        spSystem->InitializeNewParticle(usSlot);
    }
    NiNode* pkNode = pkData->GetContainerNode();
    ASSERT_TRUE(pkNode->GetAt(0) && pkNode->GetAt(1) && pkNode->GetAt(2));
    EXPECT_EQ(static_cast<NiNode*>(pkNode->GetAt(0))->GetChildCount(), 0u);
    EXPECT_EQ(static_cast<NiNode*>(pkNode->GetAt(1))->GetChildCount(), 1u);
    EXPECT_EQ(static_cast<NiNode*>(pkNode->GetAt(2))->GetChildCount(), 1u);
    // The slot holds a copy, so the mesh kept by the modifier is not itself put into the scene.
    EXPECT_NE(pkNode->GetAt(1), spSecond.Get());
    // Hidden until the commit, then placed on the particle.
    EXPECT_TRUE(pkNode->GetAt(2)->GetAppCulled());
    pkData->CommitAddedParticles();
    EXPECT_FALSE(pkNode->GetAt(2)->GetAppCulled());
    pkMeshes->Update(0.0f, pkData);
    EXPECT_EQ(pkNode->GetAt(2)->GetTranslate(), Point3(2, 1, 2));
    // Radius -0.5 times size 3 is -1.5, and the sign is dropped for the scale.
    EXPECT_EQ(pkNode->GetAt(2)->GetScale(), 1.5f);
}

void MeshUpdateLoadsAtOrder6500(Scene&)
{
    NiSceneWriter w(V_CURRENT);
    WritePSysModifierPart(w, "meshes", 3000, -1);
    w.U32(0);
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiPSysMeshUpdateModifier", w)})));
    NiPSysMeshUpdateModifier* pkMeshes = DynamicCast<NiPSysMeshUpdateModifier>(kStream.GetObjectAt(0));
    ASSERT_TRUE(pkMeshes);
    // The record was written with order 3000, so the loader must replace the stored value.
    EXPECT_EQ(pkMeshes->GetOrder(), 6500u);
}

void BombWithoutADirectionOrFalloffGivesNoPush(Scene& s)
{
    NiPSysBombModifier* pkBomb = s.Attach(new NiPSysBombModifier);
    pkBomb->SetBombObj(s.m_spAnchor);
    pkBomb->SetDeltaV(1.0f);
    s.Add(Point3(0, 0, 0));   // at a spherical bomb's centre
    s.Add(Point3(1, 0, 0));
    pkBomb->Update(1.0f, s.Data());
    // At the centre there is no direction away from the bomb. The particle must stay at rest
    // rather than pick up a NaN from dividing by a length of 0.
    ExpectNear(s.Velocity(0), Point3(0, 0, 0));
    ExpectNear(s.Velocity(1), Point3(1, 0, 0));
    for (uint32_t eDecay : {NiPSysBombModifier::LINEAR, NiPSysBombModifier::EXPONENTIAL})
    {
        pkBomb->SetDecayType(eDecay);
        pkBomb->SetSymmType(NiPSysBombModifier::PLANAR);   // D = 0 at the bomb
        pkBomb->Update(2.0f, s.Data());
        // An exact comparison, which a NaN fails as well.
        EXPECT_EQ(s.Velocity(0), Point3(0, 0, 0));
    }
    pkBomb->SetDecayType(NiPSysBombModifier::NONE);
    pkBomb->SetSymmType(3);
    // A symmetry type of 3 names no known shape. At this time a working bomb would add to the
    // velocity, so the unchanged value means it was ignored.
    pkBomb->Update(3.0f, s.Data());
    ExpectNear(s.Velocity(1), Point3(1, 0, 0));
}

void DragOfAZeroAxisOrDirection(Scene& s)
{
    NiPSysDragModifier* pkDrag = s.Attach(new NiPSysDragModifier);
    pkDrag->SetDragObj(s.m_spAnchor);
    pkDrag->SetDragAxis(Point3(0, 0, 0));
    s.Add(Point3(1, 0, 0), Point3(3, 4, 0));
    pkDrag->Update(1.0f, s.Data());
    EXPECT_EQ(s.Velocity(0), Point3(3, 4, 0));
    // A drag field told to use a zero direction drags in full.
    NiPSysDragFieldModifier* pkField = s.Attach(new NiPSysDragFieldModifier);
    pkField->SetFieldObj(s.m_spAnchor);
    pkField->SetMagnitude(0.5f);
    pkField->SetUseDirection(true);
    // The time may be earlier than in the update above, because the step is counted from the
    // particle's last update, still 0. It loses 0.5 x 0.5 s = a quarter of its speed on both axes:
    // 3 becomes 2.25 and 4 becomes 3.
    pkField->Update(0.5f, s.Data());
    ExpectNear(s.Velocity(0), Point3(2.25f, 3.0f, 0));
}

void MeshBoundWithoutInstancesIsEmpty(Scene&)
{
    NiMeshParticleSystemPtr spSystem = new NiMeshParticleSystem(4, NewArray<Point3>(4), nullptr, nullptr, nullptr);
    NiMeshPSysData* pkData = static_cast<NiMeshPSysData*>(spSystem->GetPSysData());
    NiPSysBoundUpdateModifier* pkBound = new NiPSysBoundUpdateModifier("bound", -1);
    spSystem->AddModifier(pkBound);
    AddLiveParticles(pkData, 2);
    // A bound left over from before, which the update has to replace although no mesh contributes
    // to it.
    pkData->GetContainerNode()->SetWorldBound(SphereBound(Point3(1, 1, 1), 5.0f));
    pkBound->Update(0.0f, pkData);
    EXPECT_EQ(pkData->GetContainerNode()->GetWorldBound().m_fRadius, 0.0f);
    EXPECT_EQ(pkData->GetContainerNode()->GetWorldBound().m_kCenter, Point3(0, 0, 0));
}

// One row of the table: the name becomes part of the test's name, so it must be unique and made of
// letters and digits. The function receives a fresh scene, which it may ignore to build its own.
struct EdgeCase
{
    const char* m_pcName;
    void (*m_pfnRun)(Scene&);
};

// A case runs only if it is listed here. The name may say more than the function's own name and
// need not match it.
const EdgeCase s_akEdgeCases[] = {
    {"PlanarGravityGivesOnePointSixUnitsPerSecondSquared", PlanarGravity},
    {"DragTakesThreePercentPerThirtieth", DragThreePercentPerThirtieth},
    {"DragFadesToNoneAtTheRangeFalloff", DragFadesToNoneAtTheRangeFalloff},
    {"BombWithoutDecayPushesEveryParticle", BombWithoutDecayPushesEveryParticle},
    {"LinearBombEndsAtItsDecayDistance", LinearBombEndsAtItsDecayDistance},
    {"BombWithoutObjectUsesItsAxisAsStored", BombWithoutObjectUsesItsAxisAsStored},
    {"GravityFieldOfAttenuationTwoFallsWithTheSquareBeyondOne", GravityFieldAttenuationTwo},
    {"RadialFieldAtTenIsTenTimesStronger", RadialFieldGrowsWithDistance},
    {"VortexFieldCirclesItsAxis", VortexFieldCirclesItsAxis},
    {"TurbulenceAtTenHertzKicksEveryTenthOfASecond", TurbulenceAtTenHertzKicksEveryTenthOfASecond},
    {"AirSpreadOfOneLeavesTheBackUnaffected", AirSpreadOfARightAngleLeavesTheBackUnaffected},
    {"AirCarriesTheFieldObjectsMotion", AirCarriesTheFieldObjectsMotion},
    {"PlaneReflectsFromEitherSideScaledByBounce", PlaneReflectsFromEitherSideScaledByBounce},
    {"PlaneReachedAtTheEndOfTheUpdateIsSlidAlong", PlaneReachedAtTheEndOfTheUpdateIsSlidAlong},
    {"PlaneHitDiesAndSpawns", PlaneHitDiesOrSpawns},
    {"TwoCollidersInOneUpdateTheEarlierHitWins", TwoCollidersInOneUpdateTheEarlierHitWins},
    {"SphereCatchesAParticleLeavingFromInside", SphereCatchesAParticleLeavingFromInside},
    {"BoundSamplesEveryFourthOfFiveHundred", BoundSamplesEveryFourthOfFiveHundred},
    {"AutomaticSkipOnAThousandSlotsIsTwentyOne", AutomaticSkipOnAThousandSlots},
    {"MeshesAreChosenByGeneration", MeshesByGeneration},
    {"MeshUpdateWrittenAtOrder3000LoadsAt6500", MeshUpdateLoadsAtOrder6500},
    {"BombWithoutADirectionOrFalloffGivesNoPush", BombWithoutADirectionOrFalloffGivesNoPush},
    {"DragOfAZeroAxisChangesNothingAndOfAZeroFieldDirectionDragsInFull", DragOfAZeroAxisOrDirection},
    {"MeshBoundWithoutInstancesIsEmpty", MeshBoundWithoutInstancesIsEmpty},
};
} // namespace

// PSysTest is already a test fixture, so the parameter comes from the interface class;
// TestWithParam would bring in a second fixture base.
class PSysForceEdgeCaseTest : public PSysTest, public ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P(PSysForceEdgeCaseTest, Holds)
{
    // Created anew for each case, so no particle, modifier or anchor position carries over, and
    // destroyed before the fixture's teardown runs.
    PSysForceScene kScene;
    GetParam().m_pfnRun(kScene);
}

// The last argument names each instance after its row; without it the cases would be reported by
// index.
INSTANTIATE_TEST_SUITE_P(Cases, PSysForceEdgeCaseTest, ::testing::ValuesIn(s_akEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& k) { return std::string(k.param.m_pcName); });
