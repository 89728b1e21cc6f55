#pragma once
// What the force, field and collider classes share about the scene object
// they are anchored to: the frame that carries the object's space into the
// particle system's space, and how the object takes part in equality and
// debug text.
#include "engine/scene/NiTransform.h"

class NiAVObject;
class NiCloneContext;
class NiObject;
class NiParticleSystem;
class NiSceneStream;
struct NiTypeRecord;

// inverse(system world) x object world; the object's world alone when there
// is no system.
Transform NiPSysObjectFrame(const NiParticleSystem* pkSystem, const NiAVObject* pkObject);

// Both absent, or both present with equal names. The objects themselves are
// not compared: an anchor is often an ancestor of the system, whose deep
// comparison would come back to this modifier.
bool NiPSysSameAnchor(const NiAVObject* pkA, const NiAVObject* pkB);
// The object's name, "None" without an object.
const char* NiPSysAnchorName(const NiAVObject* pkObject);

// The clone of an object made in this clone operation, or the object.
NiObject* NiPSysCloneOrSelf(NiCloneContext& context, NiObject* pkObject);
template <class T>
T* NiPSysCloneOrSelfAs(NiCloneContext& context, T* pkObject)
{
    return static_cast<T*>(NiPSysCloneOrSelf(context, pkObject));
}

// The next linked object when it is of the class (or none); an object of
// another class fails the load.
NiObject* NiPSysNextLinkedOfClass(NiSceneStream& stream, const NiTypeRecord* pkRecord);

// Drops an anchor the loaded scene does not keep: the link is not held, so
// it would dangle once the load ends.
void NiPSysDropUnkeptAnchor(NiSceneStream& stream, NiAVObject*& pkObject);
