/*
 * Runs a two-state machine over its owner: calm while m_fAlertTime is below zero, alerted while it
 * holds the time the reason was last seen. Init turns the variables into animation and method ids;
 * UpdatePhase2 then asks AlertReason and changes state only when the answer differs from the
 * current one. The text alert_lua returns is kept for CallRetreat, which ends an alert.
 * OnOwnerDeath covers an owner that goes while still alerted.
 */
#include "Src/Game/Actors/AlertController.h"

#include <lua.hpp>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// In m_fLoopStart this means that no loop is waiting to start; as a play length it lets an
// animation run on until it is replaced.
const TFixp kMax = FixpFromBits(0x7F7FFFFFu);
// Marks m_fAlertTime as calm, so it has to compare below zero: a time from zero up counts as
// alerted.
const TFixp kLowest = FixpFromBits(0xFF7FFFFFu);

CQSID AKey(const char* psz)
{
    return CQSID(psz, true);
}

struct TAllySearch
{
    Actor* m_pOwner;
    bool m_bFound;
};
}  // namespace

CAlertController::CAlertController() : m_fTimeout(FixpFromInt(15)), m_fAlertTime(kLowest), m_fLoopStart(kMax)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

bool CAlertController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    return CController::Attach(pOwner, pParams) && Init();
}

bool CAlertController::SetVar(CQSID sidName, const CQVariant& in)
{
    const bool bSet = CController::SetVar(sidName, in);
    // These four names rerun Init, which rereads all the settings; the caller then gets Init's
    // result instead of bSet.
    for (const char* psz : {"alert_in", "alert_out", "alert", "timeout"})
        if (sidName == AKey(psz))
            return Init();
    return bSet;
}

bool CAlertController::ReadAnim(const char* pszName, CQSID& sidField, const char* pszDefault)
{
    CQString strName;
    const bool bConfigured = GetStr(strName, AKey(pszName)) && !strName.IsEmpty();
    sidField = bConfigured ? CQSID(strName.GetText(), true) : CQSID(pszDefault ? pszDefault : "", true);
    if (sidField.IsNull() || (m_pOwner && m_pOwner->FindAnim(sidField, true)))
        return true;
    if (bConfigured) {
        // A message box would stop a dedicated host or a replay; the log
        // says the same.
        LogPrintf("ERR", "Animation not found: %s\r\n", strName.GetText());
        sidField = CQSID();
        return false;
    }
    sidField = CQSID();
    return true;
}

bool CAlertController::Init()
{
    if (!ReadAnim("alert_in", m_kAlertIn, "alert_in") || !ReadAnim("alert_out", m_kAlertOut, "alert_out") ||
        !ReadAnim("alert", m_kAlert, "alert"))
        return false;
    m_fTimeout = FixpFromInt(15);
    GetFixp(AKey("timeout"), m_fTimeout);
    m_bLayeredAnims = GetIntDefault(AKey("layered_anims"), 1) != 0;
    const auto ReadMethod = [&](const char* pszName, CQSID& sidMethod, CQVarObjectPtr& spParams) {
        CQString strMethod;
        sidMethod = GetStr(strMethod, AKey(pszName)) && !strMethod.IsEmpty() ? CQSID(strMethod.GetText(), true)
                                                                               : CQSID();
        spParams = sidMethod.IsNull() ? CQVarObjectPtr() : GetChild(AKey(pszName), false);
        // CallRetreat gives up without a parameter object and writes alert_return into it, so a
        // method given by name alone gets an empty list.
        if (!sidMethod.IsNull() && !spParams) {
            CQVarList* pList = new CQVarList;
            spParams = CQVarObjectPtr(pList);
        }
    };
    ReadMethod("alert_lua", m_kAlertLua, m_spAlertParams);
    ReadMethod("retreat_lua", m_kRetreatLua, m_spRetreatParams);
    m_fAllySeekRange = TFixp{};
    GetFixp(AKey("ally_seek_range"), m_fAllySeekRange);
    return true;
}

void CAlertController::StartAnim(const CQSID& sidAnim, TFixp xNow)
{
    if (sidAnim.IsNull() || !m_pOwner)
        return;
    if (m_bLayeredAnims) {
        if (CAnimation* p = m_pOwner->FindAnim(sidAnim, true))
            p->Play(xNow, true, true, TFixp{});
    } else {
        m_pOwner->PlayAnim(sidAnim, 0, kMax, this);
    }
}

void CAlertController::StopAnim(const CQSID& sidAnim, TFixp xNow)
{
    if (CAnimation* p = sidAnim.IsNull() || !m_pOwner ? nullptr : m_pOwner->FindAnim(sidAnim, true))
        p->Play(xNow, false, false, TFixp{});
}

// A nonzero range replaces the enemy test: the reason is then being alone, and an owner without a
// map counts as alone. With a range of zero, one enemy in the target list is enough.
bool CAlertController::AlertReason()
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    if (pOwner && m_fAllySeekRange != TFixp{}) {
        BaseMap* pMap = pOwner->GetMap();
        if (!pMap)
            return true;
        const Vec3& p = pOwner->GetPosition();
        const float afCentre[3] = {FloatOfFixp(p.x), FloatOfFixp(p.y), FloatOfFixp(p.z)};
        TAllySearch kSearch{pOwner, false};
        pMap->ForEachObjectInRange(
            [](CMapObject* pObject, void* pData) {
                auto* k = static_cast<TAllySearch*>(pData);
                Unit* pUnit = Unit::DynamicCast(pObject);
                if (!pUnit || pUnit == k->m_pOwner || pUnit->IsDead() || !IsAlly(k->m_pOwner, pUnit))
                    return false;
                k->m_bFound = true;
                return true;
            },
            &kSearch, afCentre, FloatOfFixp(m_fAllySeekRange), 255);
        return !kSearch.m_bFound;
    }
    CTargetList* pList = pOwner ? pOwner->GetTargetList(false) : nullptr;
    return pList && !pList->GetEnemies().empty();
}

void CAlertController::CallRetreat()
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    CLuaController* c = pOwner ? pOwner->GetLuaController(false) : nullptr;
    if (m_kRetreatLua.IsNull() || !c || !m_spRetreatParams)
        return;
    static const CQSID s_sidReturn = AKey("alert_return");
    // The parameter object is kept between alerts, so the old text goes first; an alert that
    // returned nothing would otherwise pass on the text of an earlier one.
    m_spRetreatParams->RemoveVar(s_sidReturn);
    if (!m_strAlertReturn.IsEmpty())
        m_spRetreatParams->SetVar(s_sidReturn, str(m_strAlertReturn));
    const CQString strMethod = m_kRetreatLua.GetText();
    CallActorScriptMethod(c, strMethod.GetText(), m_spRetreatParams.Get(), 0);
}

int CAlertController::UpdatePhase2(float fTime)
{
    int_ kHold;
    // A nonzero hold_fire freezes the state but not the clock: if the reason was last seen at 100
    // and is gone when a hold ends at 120, a timeout of 15 is already over.
    if (m_pOwner && m_pOwner->GetVar(AKey("hold_fire"), kHold) && kHold.m_iValue)
        return RESULT_NONE;
    const TFixp xNow = FixpOfFloat(fTime);
    bool bAlert = AlertReason();
    const bool bWas = m_fAlertTime >= TFixp{};
    TFixp xTimeout = m_fTimeout;
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    // An alerted owner whose hull is used up drops the alert in this very update, as a zero
    // timeout leaves nothing to wait for. Owners with no hull to lose are left out.
    if (bWas && pOwner && !(pOwner->GetCurHull() > TFixp{}) && pOwner->GetHull() > TFixp{}) {
        bAlert = false;
        xTimeout = TFixp{};
    }
    // With alert_in started at 100 and 2 seconds long, the loop begins in the first update from
    // 102 on; kMax then keeps it from starting again.
    if (bAlert && m_fLoopStart <= xNow) {
        StartAnim(m_kAlert, xNow);
        m_fLoopStart = kMax;
    }
    // Moving the time along while the reason lasts makes the timeout count from its last sighting:
    // seen at 40 with a timeout of 15, the alert ends in the first update from 55 on. A calm owner
    // without a reason also returns here, so kLowest never enters the sum below.
    if (bAlert == bWas) {
        if (bAlert)
            m_fAlertTime = xNow;
        return RESULT_NONE;
    }
    if (!bAlert && xNow < m_fAlertTime + xTimeout)
        return RESULT_NONE;
    CLuaController* c = pOwner ? pOwner->GetLuaController(false) : nullptr;
    if (bAlert) {
        CAnimation* pIn = m_kAlertIn.IsNull() || !m_pOwner ? nullptr : m_pOwner->FindAnim(m_kAlertIn, true);
        if (pIn) {
            m_fLoopStart = xNow + pIn->GetLength();
            StartAnim(m_kAlertIn, xNow);
        } else {
            m_fLoopStart = xNow;
        }
        if (m_bLayeredAnims)
            StopAnim(m_kAlertOut, xNow);
        m_strAlertReturn = CQString();
        if (!m_kAlertLua.IsNull() && c && c->GetThread()) {
            lua_State* T = c->GetThread();
            // A result is taken only if the call left something above this height. The type test
            // turns away numbers, which lua_tostring would convert, and the text is read before
            // lua_settop because its pointer holds only while the value is on the stack.
            const int iTop = lua_gettop(T);
            const CQString strMethod = m_kAlertLua.GetText();
            if (CallActorScriptMethod(c, strMethod.GetText(), m_spAlertParams.Get(), 1) && lua_gettop(T) > iTop &&
                lua_type(T, -1) == LUA_TSTRING)
                m_strAlertReturn = CQString(lua_tostring(T, -1));
            lua_settop(T, iTop);
        }
        m_bAlerted = true;
        m_fAlertTime = xNow;
        return RESULT_BUSY;
    }
    if (m_bLayeredAnims) {
        StopAnim(m_kAlertIn, xNow);
        StopAnim(m_kAlert, xNow);
        StartAnim(m_kAlertOut, xNow);
    } else if (m_kAlertOut.IsNull()) {
        if (m_pOwner)
            m_pOwner->PlayIdle(this);
    } else if (CAnimation* pOut = m_pOwner ? m_pOwner->FindAnim(m_kAlertOut, true) : nullptr) {
        m_pOwner->PlayAnim(m_kAlertOut, 0, pOut->GetLength(), this);
    }
    CallRetreat();
    m_bAlerted = false;
    m_fAlertTime = kLowest;
    return RESULT_BUSY;
}

void CAlertController::OnOwnerDeath()
{
    // An alert that UpdatePhase2 has ended has already made its retreat call and cleared the flag,
    // so the script is not called twice.
    if (!m_bAlerted)
        return;
    CallRetreat();
    m_bAlerted = false;
}

QCLASS_REGISTER(CAlertController, CWorldObject::CController)
