#pragma once
// Copies of properties, extra data and transforms from one scene object onto
// another.
class NiAVObject;
class NiObjectNET;

// Every property of the source attached to the target in the source's
// order: the same objects, or with bClone deep clones whose controllers
// are cloned and target the clones.
void CopyProperties(NiAVObject* pkTarget, const NiAVObject* pkSource, bool bClone);
// Every extra datum of the source added to the target (the same object or a
// clone), replacing the target's entry of the same name.
void CopyExtraData(NiObjectNET* pkTarget, const NiObjectNET* pkSource, bool bClone);
// Local rotation, translation and scale; between two nodes also for the
// children in the same slots, all the way down.
void CopyTransforms(NiAVObject* pkTarget, const NiAVObject* pkSource);
