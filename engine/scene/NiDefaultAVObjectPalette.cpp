/*
 * Answers name lookups from a map that fills itself: a name not yet mapped is searched for through
 * the scene root, and a hit is stored for next time. Cloning takes two steps, CreateClone
 * recording an empty copy and ProcessClone filling it from the clones of the mapped objects.
 * Loading and saving share one order: the scene link, the entry count, then a name and a link per
 * entry.
 */
#include "engine/scene/NiDefaultAVObjectPalette.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"

NiDefaultAVObjectPalette::NiDefaultAVObjectPalette() : m_kHash(37, true) {}

NiDefaultAVObjectPalette::~NiDefaultAVObjectPalette() = default;

NiAVObject* NiDefaultAVObjectPalette::GetAVObject(const char* pcName)
{
    NiAVObject* pkObject = nullptr;
    // A stored entry wins over the scene, so after SetScene a name mapped earlier still gives its
    // old object until SetAVObject replaces or removes it.
    if (m_kHash.GetAt(pcName, pkObject))
        return pkObject;
    if (!m_pkScene || !pcName)
        return nullptr;
    pkObject = m_pkScene->GetObjectByName(pcName);
    // A miss is not stored: the next call searches again, so an object added later can be found.
    if (pkObject)
        SetAVObject(pcName, pkObject);
    return pkObject;
}

void NiDefaultAVObjectPalette::SetAVObject(const char* pcName, NiAVObject* pkObject)
{
    if (!pkObject)
        m_kHash.RemoveAt(pcName);
    else
        m_kHash.SetAt(pcName, pkObject);
}

// ---------------------------------------------------------------------------
NiObject* NiDefaultAVObjectPalette::CreateClone(NiCloneContext& context)
{
    NiDefaultAVObjectPalette* pkClone = new NiDefaultAVObjectPalette;
    context.m_CloneMap.SetAt(this, pkClone);
    return pkClone;
}

void NiDefaultAVObjectPalette::ProcessClone(NiCloneContext& context)
{
    NiAVObjectPalette::ProcessClone(context);
    // An object without a clone stands for itself, so a palette copied with part of a scene keeps
    // pointing at the originals outside that part.
    auto CopyOf = [&context](NiAVObject* pkObject) {
        NiAVObject* pkCopy = static_cast<NiAVObject*>(context.GetClone(pkObject));
        return pkCopy ? pkCopy : pkObject;
    };
    NiDefaultAVObjectPalette* pkCopy = static_cast<NiDefaultAVObjectPalette*>(context.GetClone(this));
    // Without a recorded copy the palette itself was not cloned, and its own entries are switched
    // to the clones.
    NiDefaultAVObjectPalette* pkTarget = pkCopy ? pkCopy : this;
    pkTarget->m_pkScene = CopyOf(m_pkScene);
    // Rewriting values in place keeps the map's shape; no entry is added.
    for (auto* pNode = m_kHash.GetFirst(); pNode; pNode = m_kHash.GetNext(pNode))
    {
        if (pkCopy)
            pkCopy->SetAVObject(pNode->m_Key, CopyOf(pNode->m_Value));
        else
            pNode->m_Value = CopyOf(pNode->m_Value);
    }
}

bool NiDefaultAVObjectPalette::IsEqual(const NiObject* pOther) const
{
    if (!NiAVObjectPalette::IsEqual(pOther))
        return false;
    NiDefaultAVObjectPalette* pkOther =
        const_cast<NiDefaultAVObjectPalette*>(static_cast<const NiDefaultAVObjectPalette*>(pOther));
    if (m_kHash.GetCount() != pkOther->m_kHash.GetCount())
        return false;
    for (auto* pNode = m_kHash.GetFirst(); pNode; pNode = m_kHash.GetNext(pNode))
    {
        // Names are compared, not objects: the name must lead to some object in the other palette,
        // by its map or its scene.
        if (!pkOther->GetAVObject(pNode->m_Key))
            return false;
    }
    return true;
}

void NiDefaultAVObjectPalette::AppendDebugLines(DebugLineList& lines) const
{
    NiAVObjectPalette::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiAVObjectPalette"));
    lines.Add(DebugTextClassHeader("NiDefaultAVObjectPalette"));
}

// ---------------------------------------------------------------------------
void NiDefaultAVObjectPalette::LoadFromStream(NiSceneStream& stream)
{
    NiAVObjectPalette::LoadFromStream(stream);
    uint32_t uiLink = 0;
    stream.ReadU32(uiLink);
    m_pkScene = DynamicCast<NiAVObject>(stream.ResolveLinkIDNow(uiLink));
    uint32_t uiCount = 0;
    // Each entry is at least a length and a link id.
    if (!stream.ReadCount(uiCount, 8))
        return;
    for (uint32_t i = 0; i < uiCount && !stream.GetReader().HasFailed(); i++)
    {
        char* pcName = nullptr;
        stream.ReadString(pcName);
        stream.ReadU32(uiLink);
        NiAVObject* pkObject = DynamicCast<NiAVObject>(stream.ResolveLinkIDNow(uiLink));
        // Entries with no name or no usable object are dropped, but both fields have been read by
        // then, so the next entry starts in the right place.
        if (pcName && *pcName && pkObject)
            m_kHash.SetAt(pcName, pkObject);
        // Freed right after SetAt, so the map must have its own copy of the key.
        NiContainerFree(pcName);
    }
}

void NiDefaultAVObjectPalette::SaveToStream(NiSceneStream& stream)
{
    NiAVObjectPalette::SaveToStream(stream);
    stream.SaveLinkID(m_pkScene);
    stream.WriteU32(m_kHash.GetCount());
    for (auto* pNode = m_kHash.GetFirst(); pNode; pNode = m_kHash.GetNext(pNode))
    {
        stream.WriteString(pNode->m_Key);
        stream.SaveLinkID(pNode->m_Value);
    }
}

NI_IMPLEMENT_CLASS(NiDefaultAVObjectPalette, NiAVObjectPalette)
NI_REGISTER_LOADER("NiDefaultAVObjectPalette", NiDefaultAVObjectPalette)
