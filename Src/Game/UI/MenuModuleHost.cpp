/*
 * Answers the menu's questions by walking from the application or the map host to the object
 * wanted, afresh on each call, so no result is cached here. Where a link of that chain is null,
 * the answer is null, false or an empty text, and the actions do nothing. Get hands out the
 * installed host, or the default one when none is set.
 */
#include "Src/Game/UI/MenuModuleHost.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/IGameModuleServices.h"

namespace
{
IMenuModuleHost s_DefaultMenuHost;
// Null selects the default host; the pointer is not owned, and nothing here deletes it.
IMenuModuleHost* s_pMenuHost = nullptr;
}  // namespace

CPlayerAccount* IMenuModuleHost::GetAccount()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    // An account of another type also comes back as null, so callers must test the result even
    // while the application exists.
    return pApp ? dynamic_cast<CPlayerAccount*>(pApp->GetPlayerAccount()) : nullptr;
}

CQVarObject* IMenuModuleHost::GetInspectProfile()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    return pUI ? pUI->GetInspectProfile() : nullptr;
}

void IMenuModuleHost::NotifyItemUpdate()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        pUI->NotifyItemUpdate();
}

bool IMenuModuleHost::IsGameRunning()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp && pApp->IsMapRunning();
}

CPlayerForce* IMenuModuleHost::GetPlayerForce(int iSlot)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? CPlayerForce::DynamicCast(pApp->GetPlayerObject(iSlot)) : nullptr;
}

BaseMap* IMenuModuleHost::GetMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

// Slots 1 to 12 count as players. The range is tested before the cast to eight bits, since 257
// would otherwise wrap to slot 1; slot 0 or 13 gives null, as does having no map.
CBaseFaction* IMenuModuleHost::GetLocalFaction()
{
    BaseMap* pMap = GetMap();
    const int iSlot = IGameObjectServices::Get().GetLocalPlayerSlot();
    return pMap && iSlot >= 1 && iSlot <= 12 ? pMap->GetFaction(static_cast<uint8_t>(iSlot)) : nullptr;
}

CQString IMenuModuleHost::GetMapPath()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetStartMapName() : CQString();
}

bool IMenuModuleHost::HasPlayerWon()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    return pUI && pUI->HasPlayerWon();
}

IGameGlobe* IMenuModuleHost::GetGlobe()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetGlobe() : nullptr;
}

void IMenuModuleHost::ClearSelection()
{
    if (BaseMap* pMap = GetMap())
        IMapObjectServices::Get().ClearSelection(*pMap);
}

IMenuModuleHost& IMenuModuleHost::Get()
{
    return s_pMenuHost ? *s_pMenuHost : s_DefaultMenuHost;
}

// Only the pointer is kept, so the host must outlive its use; pass null before destroying it to
// return to the default.
void IMenuModuleHost::SetCurrent(IMenuModuleHost* pHost)
{
    s_pMenuHost = pHost;
}
