/*
 * Keeps a collision object's pointer back to the scene object that carries it, in step with that
 * object's own pointer, and carries the link through saving and loading. Loading runs in three
 * steps: the link ID is read, then resolved to an object, then dropped if that object does not
 * hold this one. The conversion and finishing hooks do nothing here.
 */
#include "engine/scene/NiCollisionObject.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"

void NiCollisionObject::SetSceneObject(NiAVObject* pkObject)
{
    // Stored before the call below, so the pointer is already set while SetCollisionObject runs.
    // Null just clears it.
    m_pkSceneObject = pkObject;
    if (pkObject && pkObject->GetCollisionObject() != this)
        pkObject->SetCollisionObject(this);
}

void NiCollisionObject::ConvertOldCollisionData(const NiOldCollisionRecord&) {}

void NiCollisionObject::FinishLinking(uint32_t, uint32_t) {}

void NiCollisionObject::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    // Must match the single ID that SaveToStream writes after the base data, and the single object
    // LinkFromStream takes.
    stream.ReadLinkID();
}

void NiCollisionObject::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    // The owner binds itself when it links its collision object.
    m_pkSceneObject = DynamicCast<NiAVObject>(stream.GetNextLinkedObject());
}

void NiCollisionObject::PostLinkFromStream(NiSceneStream& stream)
{
    NiObject::PostLinkFromStream(stream);
    // Only the owner's destructor clears the pointer, and only an owner that
    // holds this object runs it: any other would leave it dangling.
    if (m_pkSceneObject && m_pkSceneObject->GetCollisionObject() != this)
        m_pkSceneObject = nullptr;
}

bool NiCollisionObject::RegisterForSave(NiSceneStream& stream)
{
    // A false from the base stops here, before the owner is visited.
    if (!NiObject::RegisterForSave(stream))
        return false;
    if (m_pkSceneObject)
        m_pkSceneObject->RegisterForSave(stream);
    return true;
}

void NiCollisionObject::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.SaveLinkID(m_pkSceneObject);
}

bool NiCollisionObject::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiCollisionObject* pkOther = static_cast<const NiCollisionObject*>(pOther);
    // Two objects attached to different owners still match; one attached and one unattached do
    // not.
    return (m_pkSceneObject == nullptr) == (pkOther->m_pkSceneObject == nullptr);
}

void NiCollisionObject::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiCollisionObject"));
    AppendOwnDebugLines(lines);
}

void NiCollisionObject::AppendOwnDebugLines(DebugLineList& lines) const
{
    lines.Add(DebugTextPointer("m_pkSceneObject", m_pkSceneObject));
}

NI_IMPLEMENT_CLASS(NiCollisionObject, NiObject)
