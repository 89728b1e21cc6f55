/*
 * Gives modifiers a common way to work with an unheld anchor object: its frame relative to the
 * particle system, its comparison and debug name, and its handling in cloning and loading. The
 * functions keep no state, and most of them accept a missing anchor.
 */
#include "engine/scene/particle/NiPSysObjectFrame.h"

#include <cstring>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiParticleSystem.h"

Transform NiPSysObjectFrame(const NiParticleSystem* pkSystem, const NiAVObject* pkObject)
{
    Transform kObject;
    kObject.MakeIdentity();
    if (pkObject)
        kObject = pkObject->GetWorldTransform();
    if (!pkSystem)
        return kObject;
    // With no rotation and unit scale, a system at x = 10 and an object at x = 12 give an object
    // frame at x = 2.
    return Transform::Compose(pkSystem->GetWorldTransform().Invert(), kObject);
}

bool NiPSysSameAnchor(const NiAVObject* pkA, const NiAVObject* pkB)
{
    if (!pkA || !pkB)
        return !pkA == !pkB;
    const char* pcA = pkA->GetName();
    const char* pcB = pkB->GetName();
    // Two unnamed anchors count as equal; a named and an unnamed one do not.
    if (!pcA || !pcB)
        return !pcA == !pcB;
    return std::strcmp(pcA, pcB) == 0;
}

const char* NiPSysAnchorName(const NiAVObject* pkObject)
{
    if (!pkObject)
        return "None";
    return pkObject->GetName() ? pkObject->GetName() : "";
}

NiObject* NiPSysCloneOrSelf(NiCloneContext& context, NiObject* pkObject)
{
    return context.CloneOrSelf(pkObject);
}

NiObject* NiPSysNextLinkedOfClass(NiSceneStream& stream, const NiTypeRecord* pkRecord)
{
    NiObject* pkObject = stream.GetNextLinkedObject();
    if (pkObject && !IsKindOf(pkObject, pkRecord))
    {
        // The link is already consumed; the failed reader marks the load as bad, and the caller
        // gets no wrongly typed pointer.
        stream.GetReader().Fail();
        return nullptr;
    }
    return pkObject;
}

void NiPSysDropUnkeptAnchor(NiSceneStream& stream, NiAVObject*& pkObject)
{
    if (pkObject && !stream.IsUnderTopObject(pkObject))
        pkObject = nullptr;
}
