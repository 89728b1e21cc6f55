/*
 * Checks which object GetEmitterObject picks for a particle system: that of its first emitter, or
 * the system's parent when there is no emitter or the first has no object. One system is built up
 * step by step, so each expectation rests on the modifiers added before it.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysSphereEmitter.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/shell/scene/SceneParticles.h"
#include "engine/scene/particle/NiPSysData.h"

namespace
{
// Makes data for usCount particles with positions zeroed by hand and the other arrays left out.
NiPSysData* MakePSysData(uint16_t usCount)
{
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usCount));
    for (uint16_t i = 0; i < usCount; i++)
        pkVertex[i] = Point3::ZERO;
    return new NiPSysData(usCount, pkVertex, nullptr, nullptr, nullptr);
}

TEST(SceneParticles, EmitterObjectOfTheFirstEmitterElseTheParent)
{
    NiNodePtr spParent = new NiNode;
    NiNodePtr spEmitterA = new NiNode, spEmitterB = new NiNode;
    NiParticleSystem* pkSystem = new NiParticleSystem(MakePSysData(4));
    spParent->AttachChild(pkSystem);
    EXPECT_EQ(GetEmitterObject(pkSystem), spParent.Get());

    // The first emitter has no object: the parent, whatever later emitters say.
    NiPSysBoxEmitter* pkBox = new NiPSysBoxEmitter("box", NiPSysEmitter::Parameters(), nullptr, 1, 1, 1);
    // The lower order, 10 against 20, keeps the box ahead of the sphere.
    pkBox->SetOrder(10);
    pkSystem->AddModifier(pkBox);
    NiPSysSphereEmitter* pkSphere = new NiPSysSphereEmitter("sphere", NiPSysEmitter::Parameters(), spEmitterB, 1);
    pkSphere->SetOrder(20);
    pkSystem->AddModifier(pkSphere);
    EXPECT_EQ(GetEmitterObject(pkSystem), spParent.Get());
    pkBox->SetEmitterObject(spEmitterA);
    EXPECT_EQ(GetEmitterObject(pkSystem), spEmitterA.Get());
    // A null system is answered with null.
    EXPECT_EQ(GetEmitterObject(nullptr), nullptr);
}
} // namespace
