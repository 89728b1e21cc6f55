/*
 * Builds one animation description in memory and answers lookups on it. ReadFile loads a file
 * whole and keeps its folder as the base for relative paths, then ReadFromMemory picks the text or
 * binary body reader by the first line. The description owns its sequences and layer groups in
 * maps by id; a sequence owns its outgoing transitions by destination id, and a transition owns
 * its text-key pairs and chain steps. Links between sequences are ids looked up on use, so a
 * source sequence must be added before its transitions, and a transition before its pairs or
 * steps.
 */
#include "engine/scene/animation/NiKfmDescription.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/NiStreamReader.h"
#include "engine/scene/NiSystem.h"

// The version follows directly after the trailing space, so ReadFromMemory uses the lengths of
// these texts as offsets into the line.
const char* const NiKfmDescription::HEADER_TEXT = ";Veldrane KFM File Version ";
const char* const NiKfmDescription::OLD_HEADER_TEXT = ";AnImmerse Version ";

namespace
{
// Copies the new text before freeing the old one, so a value that points into the text being
// replaced is still readable.
void ReplaceText(char*& pcText, const char* pcValue)
{
    char* pcNew = NiStrDup(pcValue);
    NiContainerFree(pcText);
    pcText = pcNew;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// "a.b.c.d" with one byte per part, the first part highest; missing parts 0.
uint32_t KfmVersionNumber(const char* pcText, size_t uLength)
{
    // "1.2.4" gives 0x01020400 and "1.1" gives 0x01010000, so versions compare in order as plain
    // numbers. Characters other than digits and dots are skipped, and a part wraps at a byte:
    // "256" becomes 0.
    uint32_t auiParts[4] = {};
    uint32_t uiPart = 0;
    for (size_t i = 0; i < uLength && uiPart < 4; i++)
    {
        const char c = pcText[i];
        if (c == '.')
            uiPart++;
        else if (c >= '0' && c <= '9')
            auiParts[uiPart] = (auiParts[uiPart] * 10 + (uint32_t)(c - '0')) & 0xFF;
    }
    return (auiParts[0] << 24) | (auiParts[1] << 16) | (auiParts[2] << 8) | auiParts[3];
}

constexpr uint32_t KfmVersion(uint32_t a, uint32_t b, uint32_t c = 0, uint32_t d = 0)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Frees the elements and leaves an empty array that can be filled again, as MakeChain needs. It
// suits only elements that own no raw text, since the struct alone is deleted.
template <class T> void DeleteAll(PtrArray<T>& kArray)
{
    for (uint32_t i = 0; i < kArray.GetSize(); i++)
        delete kArray.GetAt(i);
    kArray.RemoveAll();
}
} // namespace

// ---------------------------------------------------------------------------
NiKfmDescription::KfmTransition::KfmTransition(NiKfmDescription* pkOwner, uint32_t uiSource, uint32_t uiDest,
                                               uint32_t eType, float fDuration)
    : m_uiSourceID(uiSource), m_uiDestID(uiDest), m_eType(eType), m_fDuration(fDuration), m_pkOwner(pkOwner)
{
}

NiKfmDescription::KfmTransition::~KfmTransition()
{
    ClearTextKeyPairs();
    DeleteAll(m_kChainSteps);
}

// The owner's defaults are read at each call, so changing them later also changes transitions
// already stored. The lookup is made once: whatever value the default holds is returned as it is.
uint32_t NiKfmDescription::KfmTransition::GetResolvedType() const
{
    if (m_eType == DEFAULT_SYNC)
        return m_pkOwner->m_eDefaultSyncType;
    if (m_eType == DEFAULT_NONSYNC)
        return m_pkOwner->m_eDefaultNonSyncType;
    return m_eType;
}

// Decides by the stored type, not the resolved one. For the two default types m_fDuration is
// ignored, whatever it holds.
float NiKfmDescription::KfmTransition::GetResolvedDuration() const
{
    if (m_eType == DEFAULT_SYNC)
        return m_pkOwner->m_fDefaultSyncDuration;
    if (m_eType == DEFAULT_NONSYNC)
        return m_pkOwner->m_fDefaultNonSyncDuration;
    return m_fDuration;
}

void NiKfmDescription::KfmTransition::AddTextKeyPair(const char* pcSource, const char* pcDest)
{
    TextKeyPair* pkPair = new TextKeyPair;
    pkPair->m_pcSourceKey = NiStrDup(pcSource);
    pkPair->m_pcDestKey = NiStrDup(pcDest);
    m_kTextKeyPairs.Add(pkPair);
}

// A pair owns two texts that its struct does not free by itself, so they are released here before
// the struct goes.
void NiKfmDescription::KfmTransition::ClearTextKeyPairs()
{
    for (uint32_t i = 0; i < m_kTextKeyPairs.GetSize(); i++)
    {
        TextKeyPair* pkPair = m_kTextKeyPairs.GetAt(i);
        if (!pkPair)
            continue;
        NiContainerFree(pkPair->m_pcSourceKey);
        NiContainerFree(pkPair->m_pcDestKey);
        delete pkPair;
    }
    m_kTextKeyPairs.RemoveAll();
}

NiKfmDescription::KfmSequence::KfmSequence(uint32_t uiID, const char* pcName, const char* pcFile, uint32_t uiIndex)
    : m_uiID(uiID), m_pcName(NiStrDup(pcName)), m_pcFilePath(NiStrDup(pcFile)), m_uiAnimIndex(uiIndex)
{
}

NiKfmDescription::KfmSequence::~KfmSequence()
{
    // Only the values are deleted during the walk; the map's nodes must last until RemoveAll,
    // because GetNext still steps from the current one.
    for (auto* pkNode = m_kTransitions.GetFirst(); pkNode; pkNode = m_kTransitions.GetNext(pkNode))
        delete pkNode->m_Value;
    m_kTransitions.RemoveAll();
    NiContainerFree(m_pcName);
    NiContainerFree(m_pcFilePath);
}

// Takes ownership of the transition. The old one is deleted before the slot is overwritten, so the
// same object must not be set twice, and pointers to the replaced transition become invalid.
void NiKfmDescription::KfmSequence::SetTransition(uint32_t uiDest, KfmTransition* pkTransition)
{
    KfmTransition* pkOld = nullptr;
    if (m_kTransitions.GetAt(uiDest, pkOld))
        delete pkOld;
    m_kTransitions.SetAt(uiDest, pkTransition);
}

NiKfmDescription::KfmLayerGroup::KfmLayerGroup(uint32_t uiID, const char* pcName)
    : m_uiID(uiID), m_pcName(NiStrDup(pcName))
{
}

NiKfmDescription::KfmLayerGroup::~KfmLayerGroup()
{
    DeleteAll(m_kLayers);
    NiContainerFree(m_pcName);
}

// ---------------------------------------------------------------------------
NiKfmDescription::NiKfmDescription() = default;

NiKfmDescription::~NiKfmDescription()
{
    for (auto* pkNode = m_kSequencesByID.GetFirst(); pkNode; pkNode = m_kSequencesByID.GetNext(pkNode))
        delete pkNode->m_Value;
    m_kSequencesByID.RemoveAll();
    for (auto* pkNode = m_kLayerGroups.GetFirst(); pkNode; pkNode = m_kLayerGroups.GetNext(pkNode))
        delete pkNode->m_Value;
    m_kLayerGroups.RemoveAll();
    NiContainerFree(m_pcBasePath);
    NiContainerFree(m_pcFullPathBuffer);
    NiContainerFree(m_pcModelPath);
    NiContainerFree(m_pcModelRoot);
}

void NiKfmDescription::SetBasePath(const char* pcPath)
{
    ReplaceText(m_pcBasePath, pcPath);
}

void NiKfmDescription::SetModelPath(const char* pcPath)
{
    ReplaceText(m_pcModelPath, pcPath);
}

void NiKfmDescription::SetModelRoot(const char* pcName)
{
    ReplaceText(m_pcModelRoot, pcName);
}

// Takes ownership and files the sequence under its own id. An earlier sequence with that id is
// deleted together with its outgoing transitions, while transitions of other sequences that lead
// to the id stay and now mean the new one.
void NiKfmDescription::SetSequence(KfmSequence* pkSequence)
{
    KfmSequence* pkOld = nullptr;
    if (m_kSequencesByID.GetAt(pkSequence->m_uiID, pkOld))
        delete pkOld;
    m_kSequencesByID.SetAt(pkSequence->m_uiID, pkSequence);
}

void NiKfmDescription::SetLayerGroup(KfmLayerGroup* pkGroup)
{
    KfmLayerGroup* pkOld = nullptr;
    if (m_kLayerGroups.GetAt(pkGroup->m_uiID, pkOld))
        delete pkOld;
    m_kLayerGroups.SetAt(pkGroup->m_uiID, pkGroup);
}

uint32_t NiKfmDescription::AddSequence(uint32_t uiID, const char* pcName, const char* pcFile, uint32_t uiIndex)
{
    SetSequence(new KfmSequence(uiID, pcName, pcFile, uiIndex));
    return KFM_OK;
}

uint32_t NiKfmDescription::AddTransition(uint32_t uiSource, uint32_t uiDest, uint32_t eType, float fDuration)
{
    KfmSequence* pkSource = GetSequence(uiSource);
    if (!pkSource)
        return KFM_NO_SEQUENCE;
    // The destination is not looked up, so it may be added later. Setting a transition again for
    // the same pair of ids drops the text keys and chain steps of the former one.
    pkSource->SetTransition(uiDest, new KfmTransition(this, uiSource, uiDest, eType, fDuration));
    return KFM_OK;
}

uint32_t NiKfmDescription::AddTextKeyPair(uint32_t uiSource, uint32_t uiDest, const char* pcSourceKey,
                                          const char* pcDestKey)
{
    if (!GetSequence(uiSource))
        return KFM_NO_SEQUENCE;
    KfmTransition* pkTransition = GetTransition(uiSource, uiDest);
    if (!pkTransition)
        return KFM_NO_TRANSITION;
    // The resolved type counts here, so a default-typed transition takes pairs while the owner's
    // default is BLEND.
    if (pkTransition->GetResolvedType() != BLEND)
        return KFM_WRONG_TYPE;
    // One missing key is accepted, but a pair with neither is refused.
    if (!pcSourceKey && !pcDestKey)
        return KFM_NO_TEXT;
    pkTransition->AddTextKeyPair(pcSourceKey, pcDestKey);
    return KFM_OK;
}

uint32_t NiKfmDescription::AddChainStep(uint32_t uiSource, uint32_t uiDest, uint32_t uiStep, float fDuration)
{
    if (!GetSequence(uiSource))
        return KFM_NO_SEQUENCE;
    KfmTransition* pkTransition = GetTransition(uiSource, uiDest);
    if (!pkTransition)
        return KFM_NO_TRANSITION;
    if (pkTransition->GetResolvedType() != CHAIN)
        return KFM_WRONG_TYPE;
    // The step is added first and the whole chain counted afterwards, because the new step may
    // itself expand into another chain. If the total passes the limit, the step is taken out again
    // and the transition is as it was before the call.
    ChainStep* pkStep = new ChainStep;
    pkStep->m_uiSequenceID = uiStep;
    pkStep->m_fDuration = fDuration;
    const uint32_t uiIndex = pkTransition->m_kChainSteps.Add(pkStep);
    uint32_t uiEntries = 0;
    CountChainEntries(pkTransition, 0, uiEntries);
    if (uiEntries > MAX_CHAIN_ENTRIES)
    {
        delete pkTransition->m_kChainSteps.RemoveAt(uiIndex);
        return KFM_CHAIN_TOO_LONG;
    }
    return KFM_OK;
}

// Adds to uiEntries, which the caller starts at 0. A chain from 1 to 4 with plain steps 2 and 3
// counts 1, 2, 3 and 4, giving four entries. If the way from 1 to 2 is itself a chain with step 9,
// its 9 and 2 are counted in place of the single 2, giving five.
void NiKfmDescription::CountChainEntries(const KfmTransition* pkTransition, uint32_t uiDepth,
                                         uint32_t& uiEntries) const
{
    // Chains whose steps lead back into themselves expand without end; the
    // depth is bounded like the entry count.
    if (uiDepth > MAX_CHAIN_ENTRIES)
    {
        // A chain from 1 to 2 whose first step is 2 finds itself again and descends without
        // counting anything, so the entry limit alone would not stop it. Setting the count past
        // the limit also ends the loops of the outer calls.
        uiEntries = MAX_CHAIN_ENTRIES + 1;
        return;
    }
    // Nested chains leave their source out, since the enclosing chain has already counted it as
    // its own source or previous step.
    if (uiDepth == 0)
        uiEntries++;    // the chain's source
    uint32_t uiPrevious = pkTransition->m_uiSourceID;
    for (uint32_t i = 0; i < pkTransition->m_kChainSteps.GetSize() && uiEntries <= MAX_CHAIN_ENTRIES; i++)
    {
        const ChainStep* pkStep = pkTransition->m_kChainSteps.GetAt(i);
        if (!pkStep)
            continue;
        // Each step is reached from the one before it, so the transition looked up is the one
        // between those two neighbours, the first starting at the chain's source.
        const KfmTransition* pkStepTransition = GetTransition(uiPrevious, pkStep->m_uiSequenceID);
        if (pkStepTransition && pkStepTransition->GetResolvedType() == CHAIN)
            CountChainEntries(pkStepTransition, uiDepth + 1, uiEntries);
        else
            uiEntries++;
        uiPrevious = pkStep->m_uiSequenceID;
    }
    uiEntries++;    // the chain's destination
}

void NiKfmDescription::MakeChain(KfmTransition* pkTransition)
{
    if (!pkTransition)
        return;
    // The duration must be resolved before the type changes: a DEFAULT_SYNC transition takes over
    // the owner's 0.1, say, which could no longer be found through the type once it is CHAIN.
    pkTransition->m_fDuration = pkTransition->GetResolvedDuration();
    pkTransition->m_eType = CHAIN;
    // Text keys belong to blends, and the old steps are dropped too, so the caller starts from an
    // empty chain and fills it with AddChainStep.
    pkTransition->ClearTextKeyPairs();
    DeleteAll(pkTransition->m_kChainSteps);
}

uint32_t NiKfmDescription::AddLayerGroup(uint32_t uiID, const char* pcName)
{
    SetLayerGroup(new KfmLayerGroup(uiID, pcName));
    return KFM_OK;
}

uint32_t NiKfmDescription::AddLayer(uint32_t uiGroup, uint32_t uiSequence, uint32_t uiLayer, float fWeight,
                                    float fEaseIn, float fEaseOut)
{
    KfmLayerGroup* pkGroup = GetLayerGroup(uiGroup);
    if (!pkGroup)
        return KFM_NO_GROUP;
    // The layer's sequence id is stored without a lookup, and repeated layers are kept side by
    // side. The synchronize id stays at SYNC_NONE, as this call has no argument for it.
    KfmLayer* pkLayer = new KfmLayer;
    pkLayer->m_uiSequenceID = uiSequence;
    pkLayer->m_uiLayer = uiLayer;
    pkLayer->m_fWeight = fWeight;
    pkLayer->m_fEaseIn = fEaseIn;
    pkLayer->m_fEaseOut = fEaseOut;
    pkGroup->m_kLayers.Add(pkLayer);
    return KFM_OK;
}

NiKfmDescription::KfmSequence* NiKfmDescription::GetSequence(uint32_t uiID) const
{
    KfmSequence* pkSequence = nullptr;
    m_kSequencesByID.GetAt(uiID, pkSequence);
    return pkSequence;
}

NiKfmDescription::KfmLayerGroup* NiKfmDescription::GetLayerGroup(uint32_t uiID) const
{
    KfmLayerGroup* pkGroup = nullptr;
    m_kLayerGroups.GetAt(uiID, pkGroup);
    return pkGroup;
}

NiKfmDescription::KfmTransition* NiKfmDescription::GetTransition(uint32_t uiSource, uint32_t uiDest) const
{
    KfmSequence* pkSource = GetSequence(uiSource);
    KfmTransition* pkTransition = nullptr;
    if (pkSource)
        pkSource->m_kTransitions.GetAt(uiDest, pkTransition);
    return pkTransition;
}

uint32_t NiKfmDescription::HasTransition(uint32_t uiSource, uint32_t uiDest, bool& bExists) const
{
    // Set before the first return, so the caller never reads an old value even when the source is
    // unknown.
    bExists = false;
    if (!GetSequence(uiSource))
        return KFM_NO_SEQUENCE;
    bExists = GetTransition(uiSource, uiDest) != nullptr;
    return KFM_OK;
}

uint32_t NiKfmDescription::GetSequenceIDs(uint32_t*& puiIDs) const
{
    const uint32_t uiCount = m_kSequencesByID.GetCount();
    // An empty map gives a null array and a count of 0. Otherwise the array has exactly one slot
    // per map entry, and the walk below fills them.
    puiIDs = uiCount ? static_cast<uint32_t*>(NiContainerAlloc(sizeof(uint32_t) * uiCount)) : nullptr;
    uint32_t i = 0;
    for (auto* pkNode = m_kSequencesByID.GetFirst(); pkNode; pkNode = m_kSequencesByID.GetNext(pkNode))
        puiIDs[i++] = pkNode->m_Key;
    return uiCount;
}

// ---------------------------------------------------------------------------
const char* NiKfmDescription::JoinPath(const char* pcRelative)
{
    // Works on a copy, so the stored base stays whole. The base must end in a separator, since the
    // path is appended with nothing in between.
    std::string kBase = m_pcBasePath ? m_pcBasePath : "";
    const char* pcRest = pcRelative ? pcRelative : "";
    // With base "C:\game\anim\" and path "..\models\a.nif" the base shrinks to "C:\game\" and the
    // result is "C:\game\models\a.nif". The tests run left to right, so a short path is not read
    // past its end. Parent steps further inside the path are left alone.
    while (pcRest[0] == '.' && pcRest[1] == '.' && IsSeparator(pcRest[2]))
    {
        pcRest += 3;
        // Drop the base's trailing separator, then its last folder.
        size_t uEnd = kBase.size();
        if (uEnd && IsSeparator(kBase[uEnd - 1]))
            uEnd--;
        // Stops just after the previous separator, which is kept for the append. Once the base is
        // empty, further parent steps are still cut from the path but remove nothing more.
        while (uEnd && !IsSeparator(kBase[uEnd - 1]))
            uEnd--;
        kBase.resize(uEnd);
    }
    kBase += pcRest;
    ReplaceText(m_pcFullPathBuffer, kBase.c_str());
    return m_pcFullPathBuffer;
}

// An absolute path comes back as the caller's own pointer, a joined one as the shared buffer. A
// later joined result frees that buffer, so copy the model path before asking for a sequence's
// path.
const char* NiKfmDescription::ResolvePath(const char* pcPath)
{
    if (!pcPath)
        return nullptr;
    if (std::strchr(pcPath, ':') || (pcPath[0] == '\\' && pcPath[1] == '\\'))
        return pcPath;
    if (!m_pcBasePath)
        return nullptr;
    return JoinPath(pcPath);
}

const char* NiKfmDescription::GetFullModelPath()
{
    return ResolvePath(m_pcModelPath);
}

const char* NiKfmDescription::GetFullKFPath(uint32_t uiID)
{
    KfmSequence* pkSequence = GetSequence(uiID);
    return pkSequence ? ResolvePath(pkSequence->m_pcFilePath) : nullptr;
}

// ---------------------------------------------------------------------------
void NiKfmDescription::AdjustChainSteps()
{
    // A step left by a blend from its "end" key needs no time of its own:
    // the blend itself waits for that key.
    for (auto* pkNode = m_kSequencesByID.GetFirst(); pkNode; pkNode = m_kSequencesByID.GetNext(pkNode))
    {
        KfmSequence* pkSequence = pkNode->m_Value;
        for (auto* pkT = pkSequence->m_kTransitions.GetFirst(); pkT; pkT = pkSequence->m_kTransitions.GetNext(pkT))
        {
            KfmTransition* pkChain = pkT->m_Value;
            if (pkChain->GetResolvedType() != CHAIN)
                continue;
            const uint32_t uiSteps = pkChain->m_kChainSteps.GetSize();
            for (uint32_t i = 0; i < uiSteps; i++)
            {
                ChainStep* pkStep = pkChain->m_kChainSteps.GetAt(i);
                // The exact comparison works because -1 is a marker that is stored as it is, not a
                // computed time.
                if (!pkStep || pkStep->m_fDuration != CHAIN_UNTIL_END)
                    continue;
                // In a chain from 1 to 4 with steps 2 and 3, step 2 is judged by the transition
                // from 2 to 3, and step 3, having no next step, by the one from 3 to 4.
                const ChainStep* pkNext = i + 1 < uiSteps ? pkChain->m_kChainSteps.GetAt(i + 1) : nullptr;
                const uint32_t uiOnward = pkNext ? pkNext->m_uiSequenceID : pkChain->m_uiDestID;
                const KfmTransition* pkOnward = GetTransition(pkStep->m_uiSequenceID, uiOnward);
                // Exactly one pair is required: with several, the blend could also start from
                // another key, and the step keeps its marker.
                if (!pkOnward || pkOnward->GetResolvedType() != BLEND || pkOnward->m_kTextKeyPairs.GetSize() != 1)
                    continue;
                const TextKeyPair* pkPair = pkOnward->m_kTextKeyPairs.GetAt(0);
                if (pkPair && pkPair->m_pcSourceKey && std::strcmp(pkPair->m_pcSourceKey, "end") == 0)
                    pkStep->m_fDuration = 0.0f;
            }
        }
    }
}

uint32_t NiKfmDescription::ReadFile(const char* pcPath)
{
    SceneBinaryStream* pkFile = pcPath && FileOpenHook ? FileOpenHook(pcPath, 0, 0) : nullptr;
    // A stream that opened but is not good is still owned here, and deleting null does nothing, so
    // one path serves both cases.
    if (!pkFile || !pkFile->IsGood())
    {
        delete pkFile;
        return KFM_CANNOT_OPEN;
    }
    std::vector<uint8_t> kBytes;
    uint8_t aucChunk[4096];
    for (;;)
    {
        const uint32_t uiRead = pkFile->Read(aucChunk, sizeof(aucChunk));
        if (uiRead == 0)
            break;
        kBytes.insert(kBytes.end(), aucChunk, aucChunk + uiRead);
    }
    delete pkFile;

    // The base folder: up to and including the last separator.
    const char* pcLast = nullptr;
    for (const char* pc = pcPath; *pc; pc++)
    {
        if (IsSeparator(*pc))
            pcLast = pc;
    }
    if (pcLast)
    {
        // The added 1 keeps the separator that JoinPath relies on: "a/b/c.kfm" gives "a/b/". The
        // base is set before parsing, so it stays changed even if the contents are rejected.
        const std::string kBase(pcPath, (size_t)(pcLast - pcPath) + 1);
        SetBasePath(kBase.c_str());
    }
    else
        SetBasePath(nullptr);
    return ReadFromMemory(kBytes.data(), kBytes.size());
}

// Nothing already in the description is cleared first; entries read are added to it or replace
// those with the same id.
uint32_t NiKfmDescription::ReadFromMemory(const void* pvData, size_t uSize)
{
    NiStreamReader kReader(pvData, uSize);
    enum : size_t { LINE_CHARACTERS = 256 };
    char acLine[LINE_CHARACTERS + 1];
    kReader.ReadTextLine(acLine, sizeof(acLine));
    const size_t uLength = std::strlen(acLine);
    const size_t uHeader = std::strlen(HEADER_TEXT);
    const size_t uOldHeader = std::strlen(OLD_HEADER_TEXT);

    uint32_t uiVersion = 0;
    bool bBinary = false;
    bool bOldKind = false;
    // A match means the line is at least as long as the header text, so the length subtractions
    // below cannot wrap.
    if (std::strncmp(acLine, HEADER_TEXT, uHeader) == 0)
    {
        // "1.2.4b" has its mark after five characters, "1.1b" after three.
        if (uLength > uHeader + 5 && acLine[uHeader + 5] == 'b')
        {
            uiVersion = KfmVersionNumber(acLine + uHeader, 5);
            bBinary = true;
        }
        else
        {
            // Without a mark after five characters only the first three count, so an unmarked
            // "1.2.4" is read as 1.2 and ends in KFM_SYNTAX below.
            uiVersion = KfmVersionNumber(acLine + uHeader, uLength - uHeader < 3 ? uLength - uHeader : 3);
            bBinary = uLength > uHeader + 3 && acLine[uHeader + 3] == 'b';
        }
    }
    else if (std::strncmp(acLine, OLD_HEADER_TEXT, uOldHeader) == 0)
    {
        uiVersion = KfmVersionNumber(acLine + uOldHeader, uLength - uOldHeader < 3 ? uLength - uOldHeader : 3);
        bOldKind = true;
    }
    else
        return KFM_BAD_VERSION;

    // The old kind has its own version range, 1.1 to 5.0, and must be settled before the checks
    // below, which would refuse anything above 1.2.4.
    if (bOldKind)
    {
        if (uiVersion < KfmVersion(1, 1) || uiVersion > KfmVersion(5, 0))
            return KFM_BAD_VERSION;
        return ReadKfmText(*this, kReader, uiVersion, true);
    }
    // Below 1.2 the body is read as text whether or not the line has the mark.
    if (uiVersion < KfmVersion(1, 2))
        return ReadKfmText(*this, kReader, uiVersion, false);
    if (uiVersion > KfmVersion(1, 2, 4))
        return KFM_BAD_VERSION;
    if (!bBinary)
        return KFM_SYNTAX;
    return ReadKfmBinary(*this, kReader, uiVersion);
}
