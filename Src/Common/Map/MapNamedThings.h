#pragma once
// The map's named things: the named-object table, the mission areas, the
// behaviour paths and the named groups (each with its "name" variable and a
// list of object ids), and the object sounds. Names are compared byte for
// byte; the first match in list order wins.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQVarList.h"

class NiAudioSource;

// A thing of the map with a "name" and a list of object ids: the corner
// objects of a mission area, the points of a behaviour path or the members
// of a named group.
class CMapIdThing : public CQVarList
{
public:
    std::vector<int32_t> m_vecIds;
};

class CMissionArea : public CMapIdThing
{
};
class CBehaviorPath : public CMapIdThing
{
};
class CNamedGroup : public CMapIdThing
{
};

struct TObjectSound
{
    int32_t m_iObjectId = 0;
    std::string m_strFile;
    // The source playing it; null when none plays.
    RefPtr<NiAudioSource> m_spSource;
    int32_t m_iParam = 0;
};

class CMapNamedThings
{
public:
    CMapNamedThings() = default;
    CMapNamedThings(const CMapNamedThings&) = delete;
    CMapNamedThings& operator=(const CMapNamedThings&) = delete;
    ~CMapNamedThings();

    // Takes a reference.
    void AddMissionArea(CMissionArea* pArea);
    void AddBehaviorPath(CBehaviorPath* pPath);
    void AddNamedGroup(CNamedGroup* pGroup);

    // Name to object id, in the order the names were added; a second entry
    // of a name replaces the number.
    std::vector<std::pair<std::string, int32_t>> m_vecNamedObjects;
    std::vector<CMissionArea*> m_vecAreas;
    std::vector<CBehaviorPath*> m_vecPaths;
    std::vector<CNamedGroup*> m_vecGroups;
    std::vector<TObjectSound> m_vecSounds;
};

// True when the thing has a "name" that equals the text byte for byte.
bool ThingNameEquals(CQVarObject& kThing, const char* pszName);

// The first thing of the list whose "name" exists and equals the name.
template <class T>
T* FindNamedThing(const std::vector<T*>& vecThings, const char* pszName)
{
    for (T* pThing : vecThings)
        if (pThing && ThingNameEquals(*pThing, pszName))
            return pThing;
    return nullptr;
}
