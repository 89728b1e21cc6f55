// A map file loaded as the game's map: the file names the editor's map
// class, and the game runs the same records on its own map class.
#include "Src/Game/GameMap/CGameMap.h"

#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"

CGameMap* CGameMap::LoadFile(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return nullptr;
    CQIni* pIni = CQIni::CreateFromFile(pszPath, false);
    if (!pIni)
        return nullptr;
    CQVarObjectPtr spIni(pIni);
    pIni->SetAutoSave(false);
    int_ index;
    if (!pIni->GetVar(CQSID("map", true), index))
        return nullptr;
    CQVarObjectPtr spSection = pIni->GetChild(CQSID::FromNumber(index.m_iValue), false);
    CQSID sidClass;
    if (!spSection || !spSection->GetSID(CQSID("class", true), sidClass, true))
        return nullptr;
    // Only a map record becomes a game map.
    if (sidClass != CQSID("CMap", true) && sidClass != CQSID("CGameMap", true))
        return nullptr;
    spSection->SetSID(CQSID("class", true), CQSID("CGameMap", true));
    CGameMap* pMap = CGameMap::DynamicCast(pIni->GetObject(CQSID("map", true)));
    if (pMap)
        pMap->AddRef();
    return pMap;
}
