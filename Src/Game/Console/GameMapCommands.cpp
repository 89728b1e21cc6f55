// The console's questions answered by the game map.
#include "Src/Game/Console/GameMapCommands.h"

#include <cmath>

#include "Src/Common/Map/MapSelection.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Handle 0 means no object. Callers must check for null, which also covers an object that is not a
// map object.
CMapObject* GameCommandsMapObject(uint32_t uHandle)
{
    return uHandle ? CMapObject::DynamicCast(FindObjectByID(uHandle)) : nullptr;
}
}  // namespace

// Sun, ambient and fog colours all pass through this pair of helpers, which differ only in
// direction; a getter and its setter must use the same variable name to meet.
void CGameMapCommands::GetColorVar(const char* pszName, float afColor[3])
{
    color kColor;
    m_pMap->GetVar(CQSID(pszName, true), kColor);
    for (int i = 0; i < 3; ++i)
        afColor[i] = kColor.m_afValues[i];
}

void CGameMapCommands::SetColorVar(const char* pszName, const float afColor[3])
{
    m_pMap->SetVar(CQSID(pszName, true), color(afColor[0], afColor[1], afColor[2]));
}

void CGameMapCommands::GetSunColor(float afColor[3])
{
    GetColorVar("color_sun", afColor);
}

// Stores the variable and makes no call to ApplySunColor, which callers reach separately.
void CGameMapCommands::SetSunColor(const float afColor[3])
{
    SetColorVar("color_sun", afColor);
}

void CGameMapCommands::ApplySunColor()
{
    m_pMap->ApplySunColor();
}

void CGameMapCommands::GetAmbientColor(float afColor[3])
{
    GetColorVar("color_ambient", afColor);
}

void CGameMapCommands::SetAmbientColor(const float afColor[3])
{
    SetColorVar("color_ambient", afColor);
}

void CGameMapCommands::RefreshAllObjects()
{
    m_pMap->RefreshAllObjects();
}

void CGameMapCommands::GetFogColor(float afColor[3])
{
    GetColorVar("color_fog", afColor);
}

void CGameMapCommands::SetFogColor(const float afColor[3])
{
    SetColorVar("color_fog", afColor);
}

bool CGameMapCommands::HasSkySet()
{
    return !m_pMap->GetSkySetName().IsEmpty();
}

void CGameMapCommands::ClearSky()
{
    m_pMap->ClearSky();
}

bool CGameMapCommands::GetReflections()
{
    return m_pMap->GetReflections();
}

void CGameMapCommands::SetReflections(bool bOn)
{
    m_pMap->SetReflections(bOn);
}

int CGameMapCommands::GetWaterBasinCount()
{
    return int(m_pMap->GetWaterBasins().size());
}

// The map itself serves as the variable list, so writes through this reference change the map
// directly, and it must not outlive the map.
CQVarList& CGameMapCommands::GetVars()
{
    return *m_pMap;
}

void CGameMapCommands::ClearSelection()
{
    if (CMapSelection* pSelection = m_pMap->GetSelection())
        pSelection->Clear();
}

// Both pointers are checked before clearing, so a bad handle leaves the present selection as it
// was.
void CGameMapCommands::SelectOnly(uint32_t uHandle)
{
    CMapSelection* pSelection = m_pMap->GetSelection();
    CMapObject* pObject = GameCommandsMapObject(uHandle);
    if (!pSelection || !pObject)
        return;
    pSelection->Clear();
    pSelection->Add(pObject, true);
}

bool CGameMapCommands::GetFaction(int iNumber, TFactionInfo& rInfo)
{
    // The range is tested before the narrowing cast; 257 would otherwise become faction 1.
    if (iNumber < 1 || iNumber > 255)
        return false;
    CBaseFaction* pFaction = m_pMap->GetFaction(uint8_t(iNumber));
    if (!pFaction)
        return false;
    rInfo.m_iTeam = pFaction->GetTeam();
    rInfo.m_iPlayer = iNumber;
    return true;
}

// Handles are looked up outside any one map, so an object of another map is refused. On false the
// array is left untouched; on true it holds the fixed-point position as floats.
bool CGameMapCommands::GetObjectPosition(uint32_t uHandle, float afPosition[3])
{
    CMapObject* pObject = GameCommandsMapObject(uHandle);
    if (!pObject || pObject->GetMap() != m_pMap)
        return false;
    const Vec3& kPos = pObject->GetPosition();
    afPosition[0] = FixpDetail::ToFloat(kPos.x);
    afPosition[1] = FixpDetail::ToFloat(kPos.y);
    afPosition[2] = FixpDetail::ToFloat(kPos.z);
    return true;
}

void CGameMapCommands::AttachMapPing(uint32_t uHandle, const CQSID& ping, bool bPoint)
{
    CMapObject* pObject = GameCommandsMapObject(uHandle);
    if (!pObject || pObject->GetMap() != m_pMap || ping.IsNull())
        return;
    CMapPingController* pPing = new CMapPingController(ping, bPoint);
    // This temporary reference holds the controller through SetOwner. After the Release it lives
    // on only by references taken elsewhere.
    pPing->AddRef();
    pPing->SetOwner(pObject);
    pPing->Release();
}

// Returns the marker's handle, or 0 when the point is refused or no marker is made; AttachMapPing
// ignores a 0. The map's edges count as inside.
uint32_t CGameMapCommands::CreatePingHolder(float fX, float fY)
{
    // Only points of the map's ground carry a ping.
    if (!std::isfinite(fX) || !std::isfinite(fY) || fX < 0.0f || fY < 0.0f || fX > m_pMap->GetWorldWidth() ||
        fY > m_pMap->GetWorldHeight())
        return 0;
    // Converted once, so the marker's position and its ground height come from the same
    // fixed-point x and y.
    const TFixp x = FixpOfFloat(fX), y = FixpOfFloat(fY);
    const Vec3 kPos{x, y, m_pMap->GetGroundHeightExact(x, y)};
    CMapObject* pMarker = CMapObject::Create(CQSID(), kPos, 0, nullptr, "", &CAsyncGameObject::s_ClassRecord, 0);
    return pMarker ? pMarker->GetHandle() : 0;
}
