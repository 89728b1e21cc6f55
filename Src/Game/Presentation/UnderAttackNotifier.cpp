/*
 * Turns damage to a unit into an alert that is not repeated while an earlier one still covers the
 * spot. A world object installed at static initialization passes each damaged actor to the
 * notifier held by its map, which drops ended entries, stops if one covers the unit, and otherwise
 * announces and records a new one. Message and speech go out through a replaceable host.
 */
#include "Src/Game/Presentation/UnderAttackNotifier.h"

#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/UI/CGameUI.h"

const char* const CUnderAttackNotifier::MESSAGE = "strunderattack";
const char* const CUnderAttackNotifier::SPEECH = "data/speech/advisor/under attack.wav";

namespace
{
CUnderAttackNotifier::IHost* s_pUnderAttackHost = nullptr;

bool UnderAttackIsLocal(Actor& kUnit)
{
    return kUnit.GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot();
}
}  // namespace

void CUnderAttackNotifier::IHost::ShowMessage(const char* pszTextId)
{
    ShowErrorMessage(pszTextId);
}

void CUnderAttackNotifier::IHost::PlaySound(const char* pszFile, int iOption)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        pUI->PlaySound(pszFile, iOption);
}

CUnderAttackNotifier::IHost& CUnderAttackNotifier::IHost::Get()
{
    static IHost s_kDefault;
    // Null, the starting value, selects the built-in host. An installed host is not owned here and
    // must outlive its use.
    return s_pUnderAttackHost ? *s_pUnderAttackHost : s_kDefault;
}

void CUnderAttackNotifier::IHost::SetCurrent(IHost* pHost)
{
    s_pUnderAttackHost = pHost;
}

CUnderAttackNotifier& CUnderAttackNotifier::OfMap(BaseMap& kMap)
{
    auto* pAdvisor = static_cast<CUnderAttackNotifier*>(kMap.GetUnderAttackAdvisor());
    if (!pAdvisor) {
        pAdvisor = new CUnderAttackNotifier;
        // The map takes ownership through the unique_ptr. The cast above relies on this slot never
        // holding another advisor type.
        kMap.SetUnderAttackAdvisor(std::unique_ptr<BaseMap::CLocalAdvisor>(pAdvisor));
    }
    return *pAdvisor;
}

void CUnderAttackNotifier::OnUnitDamaged(Actor& kUnit)
{
    BaseMap* pMap = kUnit.GetMap();
    if (!pMap)
        return;
    const float fNow = FloatOfFixp(pMap->GetLogicTime());
    for (auto it = m_vecEntries.begin(); it != m_vecEntries.end();) {
        CMapObject* pObject = ResolveHandle(it->m_hObject);
        // An entry at exactly its expiry still covers: raised at 100, it lasts through 112. Hits
        // inside the circle return without extending it, so a long fight is announced again.
        if (it->m_fExpiry < fNow || !pObject) {
            it = m_vecEntries.erase(it);
            continue;
        }
        if (FloatOfFixp(DistanceToObjectEdge(pObject->GetPosition(), kUnit)) < RADIUS)
            return;
        ++it;
    }
    // Only what would be announced starts a covered circle.
    if (!UnderAttackIsLocal(kUnit) || (kUnit.GetStateBits() & CMapObject::STATE_SILENT) || !kUnit.IsInteractive())
        return;
    Announce(kUnit);
    m_vecEntries.push_back({kUnit.CMapObject::GetHandle(), fNow + DURATION});
}

// Can be called directly, so it repeats two of the caller's checks; it records no entry itself.
void CUnderAttackNotifier::Announce(Actor& kUnit)
{
    if (!kUnit.IsInteractive() || !UnderAttackIsLocal(kUnit))
        return;
    IHost& kHost = IHost::Get();
    kHost.ShowMessage(MESSAGE);
    kHost.PlaySound(SPEECH, 4);
    CMapPingController* pPing = new CMapPingController(CQSID("general", true), false);
    // This reference keeps the controller alive through Attach; after Release it lives only
    // through references held elsewhere.
    pPing->AddRef();
    pPing->Attach(&kUnit, nullptr);
    pPing->Release();
    kUnit.PlayEventSound("damage", 6);
}

namespace
{
// The actor's world with the map's under-attack notifier; the rest answers
// as the neutral world does.
class CNotifyingActorWorld : public IActorWorld
{
public:
    void OnUnitDamaged(Actor& kActor, Actor*) override
    {
        if (BaseMap* pMap = kActor.GetMap())
            CUnderAttackNotifier::OfMap(*pMap).OnUnitDamaged(kActor);
    }
};

CNotifyingActorWorld s_ActorWorld;
// The comma expression installs the world as a side effect of initialization. s_ActorWorld is
// defined above it, so it is constructed first.
const bool s_bActorWorldInstalled = (IActorWorld::SetCurrent(&s_ActorWorld), true);
}  // namespace
