// Spawning objects and effects, the named things, the object sounds and the
// logged draws of the map's generator.
#include <algorithm>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldSounds.h"
#include "engine/scene/NiAVObject.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Spawns objects and effects and looks after the map's named objects, areas, paths, groups and
// attached sounds. Work on live objects goes through the current IMapWorld, or the default one
// here when none is set. Groups and sounds hold object ids rather than pointers, so an id may stop
// resolving and is looked up anew at each use. The container of named things is made on first need
// by GetNamedThings; the const lookups test for it instead and find nothing on a map without one.
IMapWorld s_DefaultWorld;
IMapWorld* s_pWorld = nullptr;
bool s_bRandomLog = false;
int s_iPlayMode = 0;

} // namespace

IMapWorld& IMapWorld::Get()
{
    return s_pWorld ? *s_pWorld : s_DefaultWorld;
}

void IMapWorld::SetCurrent(IMapWorld* pWorld)
{
    // Not owned: the caller keeps the world alive while it is current, and null goes back to the
    // default world.
    s_pWorld = pWorld;
}

CMapNamedThings& BaseMap::GetNamedThings()
{
    if (!m_spNamedThings)
        m_spNamedThings = std::make_shared<CMapNamedThings>();
    return *m_spNamedThings;
}

// ------------------------------------------------------------------ spawning

CQObject* BaseMap::SpawnObject(CMapObject* pCreator, const Vec3& kPos, CQSID sidDefinition, CMapObject* pTarget,
                               int32_t iValue)
{
    IMapWorld& kWorld = IMapWorld::Get();
    // Id 0 stands for no target.
    const int32_t iTargetId = pTarget ? kWorld.GetObjectId(*pTarget) : 0;
    // Effects are tried first, so an id known as both makes an effect. An id known as neither
    // yields null.
    if (kWorld.HasEffectTemplate(sidDefinition))
        return kWorld.CreateEffect(*this, sidDefinition, pCreator, iValue, kPos, iTargetId);
    if (!kWorld.HasObjectDefinition(sidDefinition))
        return nullptr;
    // Without a creator the object goes to faction 0.
    const uint8_t ucFaction = pCreator ? pCreator->GetFactionIndex() : 0;
    CMapObject* pObject = kWorld.CreateObject(*this, sidDefinition, kPos, ucFaction, iValue);
    if (!pObject)
        return nullptr;
    if (pCreator)
        pObject->SetInt(CQSID("creator", true), kWorld.GetObjectId(*pCreator));
    if (pTarget)
        pObject->SetInt(CQSID("target_h", true), iTargetId);
    return pObject;
}

// Each entry's name is a definition and its value the number to make: a value of 3 makes three, a
// value that is not an integer makes one, and 0 or less makes none. Unknown names are skipped.
// Returns the number made and, if pOut is given, appends them to it.
int BaseMap::SpawnList(CQVarObject& kList, const Vec3& kPos, uint8_t ucFaction, std::vector<CQObject*>* pOut)
{
    IMapWorld& kWorld = IMapWorld::Get();
    int nCreated = 0;
    CQVarIterator* pChain = nullptr;
    kList.CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidId = pChain->GetName();
        int nCount = 1;
        const CQVariant* pValue = pChain->GetConstVarPtr();
        // Set back to 1 because a failed GetInt may have touched the count.
        if (!pValue || !int_::DynamicCast(pValue) || !pValue->GetInt(&nCount))
            nCount = 1;
        const bool bEffect = kWorld.HasEffectTemplate(sidId);
        if (bEffect || kWorld.HasObjectDefinition(sidId))
            for (int k = 0; k < nCount; k++)
            {
                CQObject* pMade = nullptr;
                if (bEffect)
                    pMade = kWorld.CreateEffect(*this, sidId, nullptr, 0, kPos, 0);
                else if (CMapObject* pObject = kWorld.CreateObject(*this, sidId, kPos, ucFaction, 0))
                {
                    pMade = pObject;
                    Vec3 kFree{};
                    // The object is made at kPos first because the search needs its radius. If no
                    // free place is found within 10000 it stays at kPos.
                    if (kWorld.WantsFreePlace(*pObject) &&
                        kWorld.FindFreePlace(*this, kPos, 0.0f, 10000.0f, kWorld.GetRadius(*pObject), pObject, kFree))
                        kWorld.MoveObject(*pObject, kFree);
                }
                // Gives up the remaining copies of this name; the next entry is still tried.
                if (!pMade)
                    break;
                nCreated++;
                if (pOut)
                    pOut->push_back(pMade);
            }
        CQVarIterator::NextVisible(pChain);
    }
    return nCreated;
}

// -------------------------------------------------------------- named things

int32_t BaseMap::ResolveObjectRef(const char* pszWord, int32_t iObjectId)
{
    // Turns a script word into an object id. The reserved words are tested before the names, so a
    // named object called "self" or "target" cannot be reached here. Otherwise the first entry
    // with that name wins, and 0 means nothing was found.
    const char* psz = pszWord ? pszWord : "";
    if (std::strcmp(psz, "self") == 0)
        return iObjectId;
    if (std::strcmp(psz, "target") == 0)
    {
        if (iObjectId == 0)
            return 0;
        CMapObject* pObject = IMapWorld::Get().FindObjectById(iObjectId);
        int iTarget = 0;
        // A missing object or a missing property both count as no target.
        if (!pObject || !pObject->GetInt(CQSID("target_handle", true), iTarget))
            return 0;
        return iTarget;
    }
    for (const auto& kEntry : GetNamedThings().m_vecNamedObjects)
        if (kEntry.first == psz)
            return kEntry.second;
    return 0;
}

// The reverse of the name lookup: the first entry with this number wins, and an empty string means
// the object has no name.
std::string BaseMap::GetObjectName(int32_t iNumber) const
{
    if (m_spNamedThings)
        for (const auto& kEntry : m_spNamedThings->m_vecNamedObjects)
            if (kEntry.second == iNumber)
                return kEntry.first;
    return std::string();
}

CMissionArea* BaseMap::FindMissionArea(const char* pszName) const
{
    return m_spNamedThings ? FindNamedThing(m_spNamedThings->m_vecAreas, pszName) : nullptr;
}

CBehaviorPath* BaseMap::FindBehaviorPath(const char* pszName) const
{
    return m_spNamedThings ? FindNamedThing(m_spNamedThings->m_vecPaths, pszName) : nullptr;
}

CNamedGroup* BaseMap::FindNamedGroup(const char* pszName) const
{
    return m_spNamedThings ? FindNamedThing(m_spNamedThings->m_vecGroups, pszName) : nullptr;
}

bool BaseMap::AddToNamedGroup(bool bCreate, CMapObject* pObject, const char* pszName)
{
    if (!pObject)
        return false;
    const int32_t iId = IMapWorld::Get().GetObjectId(*pObject);
    // Id 0 would match nothing later, so such an object is refused before a group is made for it.
    if (iId == 0)
        return false;
    CNamedGroup* pGroup = FindNamedGroup(pszName);
    if (!pGroup)
    {
        if (!bCreate)
            return false;
        pGroup = new CNamedGroup;
        pGroup->SetVar(CQSID("name", true), str(CQString(pszName ? pszName : "")));
        GetNamedThings().AddNamedGroup(pGroup);
    }
    // Not checked for duplicates: an object added twice is listed twice, and RemoveFromNamedGroup
    // erases both entries.
    pGroup->m_vecIds.push_back(iId);
    return true;
}

void BaseMap::RemoveFromNamedGroup(CMapObject* pObject, const char* pszName)
{
    if (!pObject)
        return;
    const int32_t iId = IMapWorld::Get().GetObjectId(*pObject);
    CNamedGroup* pGroup = iId ? FindNamedGroup(pszName) : nullptr;
    if (!pGroup)
        return;
    std::vector<int32_t>& vecIds = pGroup->m_vecIds;
    vecIds.erase(std::remove(vecIds.begin(), vecIds.end(), iId), vecIds.end());
}

// Walks the groups rather than keeping an index per object. A group without a name property is
// left out.
std::vector<std::string> BaseMap::GetGroupsOfObject(int32_t iObjectId) const
{
    std::vector<std::string> vecOut;
    if (!m_spNamedThings)
        return vecOut;
    for (CNamedGroup* pGroup : m_spNamedThings->m_vecGroups)
    {
        const std::vector<int32_t>& vecIds = pGroup->m_vecIds;
        if (std::find(vecIds.begin(), vecIds.end(), iObjectId) == vecIds.end())
            continue;
        CQString strName;
        if (pGroup->GetStr(strName, CQSID("name", true)))
            vecOut.emplace_back(strName.GetText() ? strName.GetText() : "");
    }
    return vecOut;
}

// -------------------------------------------------------------- random draws

void BaseMap::SetRandomLog(bool bOn, int iPlayMode)
{
    s_bRandomLog = bOn;
    s_iPlayMode = iPlayMode;
}

uint32_t BaseMap::GetRandom(const char* pszTag, int iLine)
{
    return BindRandom(pszTag, iLine)->Next();
}

// Hands out the generator itself; the draw is up to the caller, as GetRandom does with Next.
// Logging needs both the switch and play mode 1, and it takes no number, so turning it on leaves
// the sequence as it was.
CQRandom* BaseMap::BindRandom(const char* pszTag, int iLine)
{
    if (s_bRandomLog && s_iPlayMode == 1)
    {
        const TFixp xTime = GetLogicTime();
        LogPrintf("NET", "[%.2f] RANDOM: %s(%d)\r\n", static_cast<double>(FixpDetail::ToFloat(xTime)), pszTag ? pszTag : "",
                  iLine);
    }
    return GetRandomQuiet();
}

// ------------------------------------------------------------- object sounds

void BaseMap::RefreshObjectSounds()
{
    if (!m_spNamedThings)
        return;
    IMapWorld& kWorld = IMapWorld::Get();
    std::vector<TObjectSound>& vecSounds = m_spNamedThings->m_vecSounds;
    // The index moves on only past a kept entry: after an erase the next entry has slid into slot
    // i. Entries whose object is gone are dropped.
    for (size_t i = 0; i < vecSounds.size();)
    {
        TObjectSound& kSound = vecSounds[i];
        CMapObject* pObject = kSound.m_iObjectId ? kWorld.FindObjectById(kSound.m_iObjectId) : nullptr;
        if (!pObject)
        {
            vecSounds.erase(vecSounds.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Starts sounds that have no source: those added while the world was paused and those
        // OnObjectSoundStopped has cleared.
        if (!kSound.m_spSource)
            kSound.m_spSource =
                SoundSourceObject(kWorld.PlayAttachedSound(*pObject, kSound.m_strFile.c_str(), kSound.m_iParam));
        i++;
    }
}

bool BaseMap::AddObjectSound(CMapObject* pObject, const char* pszFile, int32_t iParam)
{
    if (!pObject)
        return false;
    IMapWorld& kWorld = IMapWorld::Get();
    TObjectSound kSound;
    kSound.m_iObjectId = kWorld.GetObjectId(*pObject);
    kSound.m_strFile = pszFile ? pszFile : "";
    kSound.m_iParam = iParam;
    // While paused the entry is stored without a source, and RefreshObjectSounds starts it later.
    if (!kWorld.IsPaused())
        kSound.m_spSource = SoundSourceObject(kWorld.PlayAttachedSound(*pObject, kSound.m_strFile.c_str(), iParam));
    GetNamedThings().m_vecSounds.push_back(kSound);
    return true;
}

void BaseMap::RemoveObjectSound(CMapObject* pObject, const char* pszFile)
{
    if (!pObject || !pszFile || !*pszFile || !m_spNamedThings)
        return;
    const int32_t iId = IMapWorld::Get().GetObjectId(*pObject);
    std::vector<TObjectSound>& vecSounds = m_spNamedThings->m_vecSounds;
    // Takes out the first match and stops, so a file added twice to an object needs two calls.
    for (auto it = vecSounds.begin(); it != vecSounds.end(); ++it)
        if (it->m_iObjectId == iId && it->m_strFile == pszFile)
        {
            vecSounds.erase(it);
            return;
        }
}

// Clears the source but keeps the entry, so the next RefreshObjectSounds plays the sound again.
void BaseMap::OnObjectSoundStopped(NiAudioSource* pSource)
{
    if (!m_spNamedThings || !pSource)
        return;
    for (TObjectSound& kSound : m_spNamedThings->m_vecSounds)
        if (kSound.m_spSource == SoundSourceObject(pSource))
            kSound.m_spSource = nullptr;
}
