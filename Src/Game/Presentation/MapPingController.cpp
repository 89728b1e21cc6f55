// CMapPingController's logic half: construction, the two-second timer on the
// map's logic time and the ping definitions; and the pings that start it.
#include "Src/Game/Presentation/MapPingController.h"

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"

namespace
{
// Bit 1 of the flag word is set with the active bit on every ping.
constexpr uint32_t PING_FLAG_BIT1 = 0x2;

// Without a host or a map the time is zero, so a ping constructed then counts its two seconds from
// time zero.
TFixp CurrentLogicTime()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}
}  // namespace

const char* const CMapPingController::SOUND_FOLDER = "Data/sounds/effects/minimapping/";

CMapPingController::CMapPingController() : CMapPingController(CQSID("general", true), false) {}

CMapPingController::CMapPingController(const CQSID& sidKind, bool bRemoveOwner)
    : m_xStartTime(CurrentLogicTime()), m_bRemoveOwner(bRemoveOwner), m_sidKind(sidKind)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | PING_FLAG_BIT1 | CONTROLLER_PHASE2;
}

int CMapPingController::UpdatePhase2(float fTime)
{
    static const TFixp s_xDuration = FixpFromDouble(DURATION);
    // Both times must come from the same clock, the map's logic time. A ping started at 10 is busy
    // at 11.9 and over at 12, where the difference is no longer below 2.
    if (FixpOfFloat(fTime) - m_xStartTime < s_xDuration)
        return RESULT_BUSY;
    return m_bRemoveOwner ? RESULT_END_OBJECT : RESULT_DETACH_TOO;
}

CQSID CMapPingController::LoadMapPingDef(const CQSID& sidName)
{
    CQVarObjectPtr spSection = g_Data ? g_Data->GetSection(CQSID("MapPings", true)) : CQVarObjectPtr();
    CQSID sidKind;
    // An unset database gives an empty section pointer, so it ends here in the same way as a
    // missing section.
    if (!spSection || !spSection->GetSID(sidName, sidKind, true))
        return CQSID();
    return sidKind;
}

namespace
{
class CMapPingsDraw : public IMapPings
{
public:
    void StartPing(CWorldObject* pOwner, const CQSID& sidKind, bool bRemoveOwner) override
    {
        CMapPingController* pPing = new CMapPingController(sidKind, bRemoveOwner);
        pPing->AddRef();
        // Sets the owner directly instead of calling Attach as the script's CreateMapPing does;
        // the local reference holds the ping until this returns.
        pPing->SetOwner(pOwner);
        pPing->Release();
    }
};

CMapPingsDraw s_MapPings;
// Installs the ping starter during static initialisation, after s_MapPings above is constructed.
const bool s_bMapPingsInstalled = (IMapPings::SetCurrent(&s_MapPings), true);
}  // namespace

QCLASS_REGISTER(CMapPingController, CWorldObject::CController)
