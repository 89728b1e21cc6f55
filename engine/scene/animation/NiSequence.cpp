/*
 * Keeps one clip as matching arrays of target names and controllers plus text keys, and fetches
 * such clips from loaded files. Loading takes two passes: LoadFromStream reads the plain values
 * and the link IDs, then LinkFromStream takes the linked objects in that same order, so these two
 * and SaveToStream must change together. LoadOldSequenceFile checks the path and the nesting
 * depth, loads a stream and hands it to LoadOldSequence, which picks the clip by index.
 */
#include "engine/scene/animation/NiSequence.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiSequenceStreamHelper.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"

NI_IMPLEMENT_CLASS(NiSequence, NiObject)

namespace
{
constexpr uint32_t VERSION_SEQUENCE_OBJECT = NiStreamVersion(4, 1, 0, 3);
} // namespace

NiSequence::NiSequence() = default;

NiSequence::~NiSequence()
{
    // The names are raw strings owned by this object, so they are freed by hand; the text keys go
    // with their RefPtr.
    NiContainerFree(m_pcName);
    for (uint32_t i = 0; i < m_kTargetNames.GetSize(); i++)
        NiContainerFree(m_kTargetNames.GetAt(i));
}

void NiSequence::SetName(const char* pcName)
{
    NiContainerFree(m_pcName);
    m_pcName = NiStrDup(pcName);
}

void NiSequence::SetTextKeys(NiTextKeyExtraData* pkKeys)
{
    m_spTextKeyData = pkKeys;
}

uint32_t NiSequence::AddTarget(NiTimeController* pkController, const char* pcTarget)
{
    // Both arrays are written at the index taken from the names, so a null controller still holds
    // its place beside its name.
    const uint32_t uiIndex = m_kTargetNames.GetSize();
    m_kTargetNames.SetAt(uiIndex, NiStrDup(pcTarget));
    m_kControllers.SetAt(uiIndex, pkController);
    return uiIndex;
}

NiObject* NiSequence::CreateClone(NiCloneContext&)
{
    // A clone shares this one object, so a name or target set through it shows in the original
    // too.
    return this;
}

void NiSequence::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    NiContainerFree(m_pcName);
    stream.ReadString(m_pcName);
    stream.ReadU32(m_uiValue);
    stream.ReadLinkID();
    uint32_t uiCount = 0;
    // A name length and a controller link per target.
    if (!stream.ReadCount(uiCount, 8))
        return;
    // Ends at the first failed read instead of running on to a count the data does not back.
    for (uint32_t i = 0; i < uiCount && !stream.GetReader().HasFailed(); i++)
    {
        char* pcTarget = nullptr;
        stream.ReadString(pcTarget);
        m_kTargetNames.SetAt(i, pcTarget);
        stream.ReadLinkID();
    }
}

void NiSequence::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    m_spTextKeyData = DynamicCast<NiTextKeyExtraData>(stream.GetNextLinkedObject());
    const uint32_t uiCount = m_kTargetNames.GetSize();
    m_kControllers.SetSize(uiCount > INITIAL_TARGETS ? uiCount : INITIAL_TARGETS);
    // A linked object that is no time controller becomes null but still uses up its link, so later
    // targets keep their own controllers.
    for (uint32_t i = 0; i < uiCount; i++)
        m_kControllers.SetAt(i, DynamicCast<NiTimeController>(stream.GetNextLinkedObject()));
}

// Saved in the record it is read from, so that a saved file loads again.
bool NiSequence::RegisterForSave(NiSceneStream& stream)
{
    if (!NiObject::RegisterForSave(stream))
        return false;
    if (m_spTextKeyData)
        m_spTextKeyData->RegisterForSave(stream);
    for (uint32_t i = 0; i < m_kTargetNames.GetSize(); i++)
    {
        if (NiTimeController* pkController = m_kControllers.GetAt(i))
            pkController->RegisterForSave(stream);
    }
    return true;
}

void NiSequence::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteString(m_pcName);
    stream.WriteU32(m_uiValue);
    stream.SaveLinkID(m_spTextKeyData);
    stream.WriteU32(m_kTargetNames.GetSize());
    for (uint32_t i = 0; i < m_kTargetNames.GetSize(); i++)
    {
        stream.WriteString(m_kTargetNames.GetAt(i));
        stream.SaveLinkID(m_kControllers.GetAt(i));
    }
}

// ---------------------------------------------------------------------------
RefPtr<NiSequence> LoadOldSequence(NiSceneStream& stream, uint32_t uiIndex, const char* pcName)
{
    if (uiIndex >= stream.GetTopObjectCount())
        return nullptr;
    RefPtr<NiSequence> spSequence;
    // TakeSequence strips the helper of its extra data, so asking for the same helper again would
    // give a sequence without targets.
    if (stream.GetFileVersion() >= VERSION_SEQUENCE_OBJECT)
        spSequence = DynamicCast<NiSequence>(stream.GetObjectAt(uiIndex));
    else if (NiSequenceStreamHelper* pkHelper = DynamicCast<NiSequenceStreamHelper>(stream.GetObjectAt(uiIndex)))
        spSequence = pkHelper->TakeSequence(pcName);
    if (spSequence && pcName)
        spSequence->SetName(pcName);
    return spSequence;
}

namespace
{
// A path named by a file may not leave the folders it is looked up in.
bool IsContainedPath(const char* pcPath)
{
    if (!pcPath || !*pcPath || *pcPath == '/' || *pcPath == '\\' || (pcPath[0] && pcPath[1] == ':'))
        return false;
    const char* pcPart = pcPath;
    for (const char* p = pcPath;; p++)
    {
        if (*p == '/' || *p == '\\' || *p == '\0')
        {
            // In "a/../b" the second slash closes a part of just two dots and the path is refused;
            // "a/..b" passes, as its last part has three characters. The end of the string closes
            // a part too, so a trailing ".." is caught before the path is accepted.
            if (p - pcPart == 2 && pcPart[0] == '.' && pcPart[1] == '.')
                return false;
            if (*p == '\0')
                return true;
            pcPart = p + 1;
        }
    }
}
} // namespace

RefPtr<NiSequence> LoadOldSequenceFile(const char* pcPath, uint32_t uiIndex, const char* pcName)
{
    // A keyframe manager's file may name files that name it again: loads
    // nest only a few deep.
    static thread_local uint32_t s_uiDepth = 0;
    constexpr uint32_t MAX_DEPTH = 4;
    // Tested before the count goes up, so this early return needs no matching decrement. With four
    // loads open on a thread, a fifth returns null.
    if (!IsContainedPath(pcPath) || s_uiDepth >= MAX_DEPTH)
        return nullptr;
    s_uiDepth++;
    RefPtr<NiSequence> spSequence;
    {
        NiSceneStream kStream;
        if (kStream.LoadFile(pcPath))
            spSequence = LoadOldSequence(kStream, uiIndex, pcName);
    }
    s_uiDepth--;
    return spSequence;
}

NI_REGISTER_ANIMATION_LOADER("NiSequence", NiSequence)
