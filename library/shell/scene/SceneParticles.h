#pragma once
// Where a particle system's particles come from in the scene.
class NiAVObject;
class NiParticleSystem;

// The emitter object of the system's first emitter when that is a volume
// emitter with one; otherwise the system's parent.
NiAVObject* GetEmitterObject(const NiParticleSystem* pkSystem);
