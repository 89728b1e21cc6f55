/*
 * Implements an actor that can be picked up and that keeps a second map object, an environment
 * changer, in step with itself. Init and LoadVars make the changer, SetVar and SetPos pass changes
 * on to it, and Done lets it fade. Changer and picker are both held as handles and looked up at
 * each use, so either may vanish without leaving a dangling pointer.
 */
#include "Src/Game/Missions/Artifact.h"

#include <lua.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/BaseEnvironmentChanger.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Buildings/HiddenEnvChanger.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
CQSID ArtifactKey(const char* pszName)
{
    return CQSID(pszName, true);
}
}  // namespace

CBaseEnvironmentChanger* artifact::GetChanger() const
{
    return m_hChanger ? CBaseEnvironmentChanger::DynamicCast(FindObjectByID(m_hChanger)) : nullptr;
}

void artifact::CreateChanger()
{
    // Both Init and LoadVars come here; a changer that still exists is kept, so there is no second
    // one.
    if (GetChanger() || !m_pMap)
        return;
    // Made without starting, because the settings and the owner handle must be in place before
    // Start below.
    CMapObject* pMade = CMapObject::Create(ArtifactKey("HiddenEnvChanger"), GetPosition(), 0, nullptr, "", nullptr,
                                           CMapObject::CREATE_NO_START);
    auto* pChanger = CBaseEnvironmentChanger::DynamicCast(pMade);
    if (!pChanger)
        return;
    CBaseEnvironmentChanger::ReadSettings(*pChanger, *this);
    if (auto* pHidden = CHiddenEnvChanger::DynamicCast(pChanger))
        pHidden->SetOwnerHandle(CMapObject::GetHandle());
    pChanger->Start();
    m_hChanger = pChanger->GetHandle();
}

bool artifact::SetVar(CQSID sidName, const CQVariant& in)
{
    const bool bStored = Actor::SetVar(sidName, in);
    CBaseEnvironmentChanger* pChanger = GetChanger();
    // The changer receives only variables it already has. The name is held back, as the changer
    // would otherwise take the artifact's own.
    if (pChanger && sidName != ArtifactKey("obj_name") && pChanger->HasVar(sidName))
        pChanger->SetVar(sidName, in);
    return bStored;
}

bool artifact::LoadVars(CQVarObject& kTree)
{
    if (!Actor::LoadVars(kTree))
        return false;
    m_fCurHull = m_fHull = g_fixpZero;
    CreateChanger();
    CBaseEnvironmentChanger* pChanger = GetChanger();
    // The changer is kept even when its effect is switched off; its range is set to -1 instead.
    if (pChanger && GetIntDefault(ArtifactKey("no_env_change"), 0) != 0)
        pChanger->SetVar(ArtifactKey("range"), int_(-1));
    return true;
}

bool artifact::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction)
{
    if (!Actor::Init(pMap, kPos, pszModel, iFaction))
        return false;
    m_fCurHull = m_fHull = g_fixpZero;
    m_iLevel = 1;
    char_ kLevel;
    // Without a "level" variable the 1 set above stays.
    if (CGameObject::GetVar(ArtifactKey("level"), kLevel))
        m_iLevel = kLevel.m_cValue;
    CreateChanger();
    return true;
}

void artifact::Done()
{
    // The changer is left to end itself. Its handle is cleared so that later calls on the artifact
    // no longer reach it.
    if (CBaseEnvironmentChanger* pChanger = GetChanger())
        CBaseEnvironmentChanger::Disappear(*pChanger, 2.5f);
    m_hChanger = 0;
    Actor::Done();
}

bool artifact::SetupModel()
{
    const bool bDone = Actor::SetupModel();
    // White is the default for "emit", and the result is the default for the other two. If only
    // "emit" is given as 1, 0, 0, material and light are red as well.
    float afEmit[3] = {1.0f, 1.0f, 1.0f};
    GetColor(ArtifactKey("emit"), afEmit);
    float afMaterial[3] = {afEmit[0], afEmit[1], afEmit[2]};
    GetColor(ArtifactKey("material"), afMaterial);
    float afLight[3] = {afEmit[0], afEmit[1], afEmit[2]};
    GetColor(ArtifactKey("light"), afLight);
    Colorize(afEmit, afLight, afMaterial);
    return bDone;
}

bool artifact::SetPos(const Vec3& p)
{
    const bool bMoved = Actor::SetPos(p);
    if (CBaseEnvironmentChanger* pChanger = GetChanger())
        pChanger->SetPos(p);
    return bMoved;
}

void artifact::GetSelectionColor(float* pfOut)
{
    pfOut[0] = pfOut[1] = pfOut[2] = 1.0f;
    if (g_Data)
        if (CQVarObjectPtr spSection = g_Data->GetSection(ArtifactKey("selection_colors")))
            spSection->GetColor(ArtifactKey("artifact"), pfOut);
}

void artifact::BuildStatsText(lua_State* L)
{
    Actor::BuildStatsText(L);
    Actor* pPicker = GetPicker();
    // The additions below need a table on top of the stack and a picker whose current state is a
    // pick-up; otherwise the base text stands.
    CLuaController* c = pPicker && L && lua_istable(L, -1) ? pPicker->GetLuaController(false) : nullptr;
    auto* pPick = c ? CPickItemAS::DynamicCast(c->GetCurrentState()) : nullptr;
    if (!pPick)
        return;
    fixp kPassed;
    pPick->GetVar(ArtifactKey("cur_progress"), kPassed);
    // The share is time passed over duration: 2 of 8 gives 0.25. The test for zero also avoids a
    // division by zero.
    const TFixp xDuration = pPick->GetDuration();
    // A pick-up without duration is done as soon as it runs.
    const TFixp xShare = xDuration > g_fixpZero ? kPassed.m_xValue / xDuration : g_fixpOne;
    // Each lua_setfield pops its value, so the table is at -2 for both fields and on top again at
    // the end.
    lua_pushstring(L, "progress");
    lua_setfield(L, -2, "state");
    lua_pushnumber(L, FixpToDouble(xShare));
    lua_setfield(L, -2, "progress");
}

Actor* artifact::GetPicker()
{
    return m_hPicker ? Actor::DynamicCast(FindObjectByID(m_hPicker)) : nullptr;
}

void artifact::SetPicker(Actor* pPicker)
{
    m_hPicker = pPicker ? pPicker->GetHandle() : 0;
}

bool artifact::GetEnvVar(CQSID sidName, CQVariant& out)
{
    CBaseEnvironmentChanger* pChanger = GetChanger();
    if (pChanger && CBaseEnvironmentChanger::IsEnvironmentVar(sidName))
        return pChanger->GetVar(sidName, out);
    return GetVar(sidName, out);
}

QCLASS_REGISTER(artifact, Actor)
