/*
 * Covers a deposit actor that ignores requests to unblock its outline, and a starter that turns
 * into one on a timer. The starter's Start draws the wait, and UpdatePhase2 then passes through
 * waiting, appearing and replacement, reusing m_fPhaseEnd as the deadline of both timed phases.
 */
#include "Src/Game/Buildings/Xenolite.h"

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Vars/VarPairs.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// The wait's draw in the synchronisation log.
const char* const XENOLITE_RANDOM_TAG = "..\\Src\\Game\\Xenolite";
constexpr int WAIT_DRAW_LINE = 70;
}  // namespace

void CXenolite::SetPassable(bool bBlock, bool bRebuild)
{
    // A request to unblock is dropped here, so the base never sees it.
    if (bBlock)
        Actor::SetPassable(bBlock, bRebuild);
}

bool CXenolite::IsSelectable()
{
    static const CQSID s_sidMission("mission", true);
    if (m_pMap && m_pMap->GetKind() == s_sidMission)
        return false;
    return Actor::IsSelectable();
}

bool CXenoliteStarter::Start()
{
    if (!Actor::Start())
        return false;
    m_bStarted = false;
    SetStateBits(GetStateBits() & ~uint32_t(STATE_STARTED));
    static const CQSID s_sidWaitTime("wait_time", true);
    float afWait[2];
    if (!ReadFloatPair(*this, s_sidWaitTime, afWait) || !m_pMap)
        return false;
    // Drawn only after the checks above, so a failed start uses up no random number. Without a
    // generator the wait is the lower bound. With bounds 5 and 10, a draw of 7 at time 100 ends
    // the wait at 107.
    CQRandom* pRandom = m_pMap->BindRandom(XENOLITE_RANDOM_TAG, WAIT_DRAW_LINE);
    const float fWait = pRandom ? RandomRangeF(*pRandom, afWait[0], afWait[1]) : afWait[0];
    m_fPhaseStart = FixpDetail::ToFloat(m_pMap->GetLogicTime());
    SetStateBits(GetStateBits() | STATE_STARTED);
    m_bStarted = true;
    m_fPhaseEnd = m_fPhaseStart + fWait;
    return true;
}

int32_t CXenoliteStarter::UpdatePhase2(TFixp xTime)
{
    const float fNow = FixpDetail::ToFloat(xTime);
    if (fNow <= m_fPhaseEnd)
        return Actor::UpdatePhase2(xTime);
    // First update past the wait: the deadline moves on by the animation's length. Without an
    // animation it becomes the current time, so the next later update creates the deposit.
    if (!m_bAppearing) {
        static const CQSID s_sidAppear("appear", true);
        CAnimation* pAppear = FindAnim(s_sidAppear, true);
        m_bAppearing = true;
        m_fPhaseStart = fNow;
        m_fPhaseEnd = fNow + (pAppear ? FixpDetail::ToFloat(pAppear->GetLength()) : 0.0f);
        PlayAnim(s_sidAppear, 1000, g_fixpZero, nullptr);
        return Actor::UpdatePhase2(xTime);
    }
    static const CQSID s_sidXenolite("Xenolite", true);
    CMapObject::Create(s_sidXenolite, GetPosition(), 0, nullptr, "", nullptr, 0);
    return 4;
}

void CXenoliteStarter::SetFogHidden(bool bHidden)
{
    Actor::SetFogHidden(bHidden);
    m_bHidden = bHidden;
    if (!m_hFogProxy)
        return;
    // The proxy is looked up by handle on each call, as it may no longer exist.
    if (CQVarObject* pProxy = CQVarObject::DynamicCast(FindObjectByID(m_hFogProxy))) {
        static const CQSID s_sidIsXenolite("is_xenolite", true);
        pProxy->SetVar(s_sidIsXenolite, char_(1));
    }
}

QCLASS_REGISTER(CXenolite, Actor)
QCLASS_REGISTER(CXenoliteStarter, Actor)
