// CBaseEffect: the common keys, visuals and reactions of the gameplay
// effects; the buff base the cleanse reads; the finds and casts; the
// faction records the effects keep; the terrain tags under a point; the
// localised texts with a number.
#include <cfloat>
#include <cstdio>
#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Effects/MapAnim.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"

// Marks a position as unset. Only x carries the mark: the constructor sets it and PlayVisuals
// tests it, so y and z mean nothing while x has this value.
const TFixp g_xNoPoint = FixpDetail::FromFloat(FLT_MAX);

// ------------------------------------------------------------- key reading

namespace EffectKeys
{
// x is written only when the value is found, so a caller's default or an earlier reading survives
// a missing key. The layered readers of CBaseEffect depend on this.
bool ReadFixp(CQVarObject* pVars, const char* pszKey, TFixp& x)
{
    if (!pVars)
        return false;
    fixp value;
    if (!pVars->GetVar(CQSID(pszKey, true), value))
        return false;
    x = value.m_xValue;
    return true;
}

bool ReadInt(CQVarObject* pVars, const char* pszKey, int& i)
{
    if (!pVars)
        return false;
    int_ value;
    if (!pVars->GetVar(CQSID(pszKey, true), value))
        return false;
    i = value.m_iValue;
    return true;
}

bool ReadBool(CQVarObject* pVars, const char* pszKey, bool& b)
{
    int i = 0;
    if (!ReadInt(pVars, pszKey, i))
        return false;
    // Any non-zero number is true, negative ones included.
    b = i != 0;
    return true;
}

bool ReadText(CQVarObject* pVars, const char* pszKey, CQString& s)
{
    return pVars && pVars->GetStr(s, CQSID(pszKey, true));
}

bool ReadId(CQVarObject* pVars, const char* pszKey, CQSID& sid)
{
    CQString s;
    if (!ReadText(pVars, pszKey, s))
        return false;
    // A text that is present but empty gives the null id and still counts as found, so an effect's
    // parameters can switch off an id set by its definition.
    sid = s.IsEmpty() ? CQSID() : CQSID(s.GetText(), true);
    return true;
}

CQVarObjectPtr Child(CQVarObject* pVars, const char* pszKey)
{
    if (!pVars)
        return CQVarObjectPtr();
    // The false keeps a missing child from being created, so reading leaves the variables as they
    // were.
    CQVarObjectPtr sp = pVars->GetChild(CQSID(pszKey, true), false);
    return sp;
}

bool ReadTags(CQVarObject* pVars, const char* pszKey, tags& out)
{
    if (!pVars)
        return false;
    CQVariant* pValue = pVars->FindVar(CQSID(pszKey, true));
    if (!pValue)
        return false;
    // An empty tag list is reported like a missing one, although out has been assigned by then.
    return out.AssignFrom(*pValue) && out.GetNodeCount() > 0;
}
}  // namespace EffectKeys

using namespace EffectKeys;

// ---------------------------------------------------------------- CBaseEffect

CBaseEffect::CBaseEffect()
{
    m_kTargetPos.x = g_xNoPoint;
}

CBaseEffect::~CBaseEffect()
{
    // These give back the references taken in Hold.
    if (m_spReact)
        m_spReact->Release();
    if (m_spCreatorReact)
        m_spCreatorReact->Release();
}

bool CBaseEffect::ReadFixp(const char* pszKey, TFixp& x) const
{
    // The definition is read first and the parameters over it: 2 in the definition and 5 in the
    // parameters give 5, the definition alone gives 2, and with neither x keeps its value and the
    // result is false. The parameter read must stand left of the ||, because behind a true bDef it
    // would be skipped and the override lost.
    const bool bDef = EffectKeys::ReadFixp(GetDefinition(), pszKey, x);
    return EffectKeys::ReadFixp(m_pParams, pszKey, x) || bDef;
}

bool CBaseEffect::ReadInt(const char* pszKey, int& i) const
{
    const bool bDef = EffectKeys::ReadInt(GetDefinition(), pszKey, i);
    return EffectKeys::ReadInt(m_pParams, pszKey, i) || bDef;
}

bool CBaseEffect::ReadBool(const char* pszKey, bool& b) const
{
    const bool bDef = EffectKeys::ReadBool(GetDefinition(), pszKey, b);
    return EffectKeys::ReadBool(m_pParams, pszKey, b) || bDef;
}

bool CBaseEffect::ReadId(const char* pszKey, CQSID& sid) const
{
    const bool bDef = EffectKeys::ReadId(GetDefinition(), pszKey, sid);
    return EffectKeys::ReadId(m_pParams, pszKey, sid) || bDef;
}

namespace
{
void Hold(CQVarObject*& rp, CQVarObjectPtr sp)
{
    // sp keeps the new object alive during the release, even if it is the one already held. sp
    // gives up its own reference on return, so rp needs one of its own. An empty sp just clears
    // rp.
    if (rp)
        rp->Release();
    rp = sp.Get();
    if (rp)
        rp->AddRef();
}
}  // namespace

bool CBaseEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    m_pTemplate = pTemplate;
    // Stored before any reading, because ReadId, ReadBool and ReadInt below take their overrides
    // from m_pParams.
    m_pParams = pParams;
    CQVarObject* pDef = GetDefinition();
    // 1. target_self.
    bool bSelf = false;
    int iSelf = 0;
    // The definition's number is cut to its low byte before the test, while ReadBool tests the
    // whole number: 256 is false here but true in the parameters.
    if (EffectKeys::ReadInt(pDef, "target_self", iSelf))
        bSelf = static_cast<uint8_t>(iSelf) != 0;
    EffectKeys::ReadBool(pParams, "target_self", bSelf);
    // This changes the caller's target in place, so it has to come before the steps that copy the
    // handle and position from it. A creator that is not an Actor leaves the target as given.
    if (bSelf && pTarget)
        if (Actor* pActor = Actor::DynamicCast(pCreator))
        {
            pTarget->m_hTarget = pActor->GetHandle();
            pActor->GetPos(pTarget->m_kPos);
        }
    // 3 to 5. Sound and reactions.
    CQString s;
    if (EffectKeys::ReadText(pDef, "sound", s))
        m_sSound = s;
    if (EffectKeys::ReadText(pParams, "sound", s))
        m_sSound = s;
    // "react" and "creator_react" are read twice, once as an id and once as a child object with
    // settings.
    ReadId("react", m_kReact);
    ReadId("creator_react", m_kCreatorReact);
    if (pParams)
    {
        Hold(m_spReact, Child(pParams, "react"));
        Hold(m_spCreatorReact, Child(pParams, "creator_react"));
    }
    // The definition's child is used only where the parameters have none; the two are not merged.
    if (!m_spReact)
        Hold(m_spReact, Child(pDef, "react"));
    if (!m_spCreatorReact)
        Hold(m_spCreatorReact, Child(pDef, "creator_react"));
    // 6. The "area" block's visuals.
    CQVarObjectPtr spArea = Child(pParams, "area");
    if (!spArea)
        spArea = Child(pDef, "area");
    if (spArea)
    {
        EffectKeys::ReadText(spArea.Get(), "anim", m_sAnim);
        EffectKeys::ReadText(spArea.Get(), "map_anim", m_sMapAnim);
        EffectKeys::ReadText(spArea.Get(), "sound", m_sSound);
        EffectKeys::ReadFixp(spArea.Get(), "scale", m_fScale);
        EffectKeys::ReadFixp(spArea.Get(), "zoffset", m_fZOffset);
    }
    // 7 to 12.
    ReadBool("can_crit", m_bCanCrit);
    ReadBool("discard_react", m_bDiscardReact);
    // The handle is kept only for Destroy, which needs it to stop the reactions, so the flag must
    // have been read before this test.
    if (m_bDiscardReact && pTarget && pTarget->m_hTarget != 0)
        m_hTarget = pTarget->m_hTarget;
    if (CMapObject* pMapObject = CMapObject::DynamicCast(pCreator))
        m_hCreator = pMapObject->GetHandle();
    // Without a target the constructor's mark stays in x, and PlayVisuals then plays no sound at a
    // position.
    if (pTarget)
        m_kTargetPos = pTarget->m_kPos;
    // The faction number is copied, cut to 8 bits, so it stays available after the creator is
    // gone.
    if (CQVarObject* pVars = CQVarObject::DynamicCast(pCreator))
    {
        int iFaction = 0;
        if (EffectKeys::ReadInt(pVars, "faction", iFaction))
            m_ucFaction = static_cast<uint8_t>(iFaction);
    }
    ReadInt("global_action", m_iGlobalAction);
    return true;
}

void CBaseEffect::Destroy()
{
    CEffect::Destroy();
    // The target is found again through its handle, since it may have vanished while the effect
    // ran; then there is nothing to stop.
    if (m_bDiscardReact && m_hTarget != 0 && (!m_kReact.IsNull() || !m_kCreatorReact.IsNull()))
        if (CMapObject* pObject = ResolveHandle(m_hTarget))
        {
            if (!m_kReact.IsNull())
                StopReact(pObject, m_kReact);
            if (!m_kCreatorReact.IsNull())
                StopReact(pObject, m_kCreatorReact);
        }
}

void CBaseEffect::PlayVisuals(Vec3 kPoint)
{
    if (!m_sMapAnim.IsEmpty())
        SpawnMapAnim(CQSID(m_sMapAnim.GetText(), true), kPoint);
    if (!m_sAnim.IsEmpty())
        if (CNifPlayer* pPlayer = CNifPlayer::Spawn(m_sAnim.GetText(), kPoint))
        {
            // A scale of zero or less leaves the player's own scale alone.
            if (m_fScale > 0)
                pPlayer->SetScale(m_fScale);
            if (m_fZOffset != 0)
                pPlayer->SetZOffset(m_fZOffset);
        }
    if (!m_sSound.IsEmpty())
    {
        // The sound follows the creator and the stored target position; kPoint places only the
        // animations.
        if (CMapObject* pCreator = ResolveHandle(m_hCreator))
            pCreator->PlaySound(m_sSound.GetText(), 8);
        if (m_kTargetPos.x != g_xNoPoint)
            SoundPlayer::PlaySoundAt(m_sSound.GetText(), m_kTargetPos);
    }
}

void CBaseEffect::ApplyReact(CWorldObject* pObject, TFixp xDuration)
{
    if (!pObject)
        return;
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    const uint32_t hObject = pMapObject ? pMapObject->GetHandle() : 0;
    // At most one reaction is made. The creator gets the creator reaction if there is one,
    // otherwise the ordinary one like everybody else. The test for 0 keeps an object without a
    // handle from matching a creator handle of 0.
    if (!m_kCreatorReact.IsNull() && hObject != 0 && hObject == m_hCreator)
        CreateReact(pObject, m_kCreatorReact, xDuration, true);
    else if (!m_kReact.IsNull())
        CreateReact(pObject, m_kReact, xDuration, false);
}

QCLASS_REGISTER(CBaseEffect, CEffect)

// ----------------------------------------------------------- finds and casts

namespace
{
template <class T>
T* FindExact(CWorldObject* pObject)
{
    CEffectsController* pController = FindEffectsController(pObject);
    if (!pController)
        return nullptr;
    std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
    pController->Collect(lst);
    // The class records are compared directly, so an effect of a class derived from T is not
    // found, which a DynamicCast would accept.
    for (CEffect* pEffect : lst)
        if (pEffect->GetClass() == &T::s_ClassRecord)
            return static_cast<T*>(pEffect);
    return nullptr;
}
}  // namespace

CSlowEffect* FindSlowEffect(CWorldObject* pObject)
{
    return FindExact<CSlowEffect>(pObject);
}

CStunEffect* FindStunEffect(CWorldObject* pObject)
{
    return FindExact<CStunEffect>(pObject);
}

CQObject* CastToController(CQObject* pObject)
{
    return CWorldObject::CController::DynamicCast(pObject);
}

CBaseEffect* CastToBaseEffect(CQObject* pObject)
{
    return CBaseEffect::DynamicCast(pObject);
}

CCleanAutoSpawnsController* CastToCleanAutoSpawnsController(CQObject* pObject)
{
    return CCleanAutoSpawnsController::DynamicCast(pObject);
}

void DisposeStartedEffect(CEffect* pEffect)
{
    if (!pEffect)
        return;
    // An effect that is active or registered is still in use and is left alone; otherwise it is
    // deleted here, so the caller must not use the pointer afterwards without knowing which case
    // applied.
    if ((pEffect->GetFlags() & CEffect::FLAG_ACTIVE) || pEffect->IsRegistered())
        return;
    pEffect->DestroyAndDelete();
}

void RunSubEffect(CEffect* pEffect, CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                  TEffectTarget* pTarget)
{
    if (!pEffect)
        return;
    // Start runs only after a successful Init. If either fails the effect is deleted at once; if
    // both succeed it is deleted only when it has already finished. In each case the caller has
    // handed the effect over.
    if (pEffect->Init(pTemplate, pCreator, pParams, pTarget) && pEffect->Start())
    {
        DisposeStartedEffect(pEffect);
        return;
    }
    pEffect->DestroyAndDelete();
}

// ----------------------------------------------------------- faction records

namespace
{
const char* StatName(EGlobalActionStat e)
{
    switch (e)
    {
    case EGlobalActionStat::Damage: return "damage";
    case EGlobalActionStat::Healed: return "healed";
    default: return "kills";
    }
}

CQVarObjectPtr ActionRecord(CBaseFaction* pFaction, int32_t iAction, bool bCreate)
{
    if (!pFaction)
        return CQVarObjectPtr();
    CQVarObjectPtr spAll = pFaction->GetChild(CQSID("global_action_stats", true), bCreate);
    if (!spAll)
        return spAll;
    char acName[24];
    // Action 7 is stored under "a7", so its damage lies at global_action_stats, a7, damage. The
    // buffer holds the longest int with its sign.
    std::snprintf(acName, sizeof(acName), "a%d", static_cast<int>(iAction));
    return spAll->GetChild(CQSID(acName, true), bCreate);
}

CQVarObjectPtr SpawnGroups(CBaseFaction* pFaction, bool bCreate)
{
    if (!pFaction)
        return CQVarObjectPtr();
    return pFaction->GetChild(CQSID("spawn_groups", true), bCreate);
}
}  // namespace

void AddGlobalActionStat(CBaseFaction* pFaction, int32_t iAction, EGlobalActionStat eStat, int32_t iAmount)
{
    CQVarObjectPtr sp = ActionRecord(pFaction, iAction, true);
    if (!sp)
        return;
    const CQSID sid(StatName(eStat), true);
    // A missing number counts as 0: adding 40 and then 5 stores 40 and then 45.
    sp->SetInt(sid, sp->GetIntDefault(sid, 0) + iAmount);
}

int32_t GetGlobalActionStat(CBaseFaction* pFaction, int32_t iAction, EGlobalActionStat eStat)
{
    // Asking must not create records, hence the false; an action without a record reads as 0.
    CQVarObjectPtr sp = ActionRecord(pFaction, iAction, false);
    return sp ? sp->GetIntDefault(CQSID(StatName(eStat), true), 0) : 0;
}

bool HasSpawnGroup(CBaseFaction* pFaction, const CQString& sKey)
{
    CQVarObjectPtr sp = SpawnGroups(pFaction, false);
    return sp && !sKey.IsEmpty() && sp->GetChild(CQSID(sKey.GetText(), true), false);
}

std::vector<uint32_t> GetSpawnGroup(CBaseFaction* pFaction, const CQString& sKey)
{
    std::vector<uint32_t> vec;
    CQVarObjectPtr sp = SpawnGroups(pFaction, false);
    CQVarObjectPtr spGroup = sp && !sKey.IsEmpty() ? sp->GetChild(CQSID(sKey.GetText(), true), false)
                                                   : CQVarObjectPtr();
    if (!spGroup)
        return vec;
    // A group is stored as a count "n" and handles "h0" to "h(n-1)". A missing handle inside that
    // range comes back as 0 and keeps its place.
    const int n = spGroup->GetIntDefault(CQSID("n", true), 0);
    for (int i = 0; i < n; ++i)
    {
        char acName[24];
        std::snprintf(acName, sizeof(acName), "h%d", i);
        vec.push_back(static_cast<uint32_t>(spGroup->GetIntDefault(CQSID(acName, true), 0)));
    }
    return vec;
}

void AddToSpawnGroup(CBaseFaction* pFaction, const CQString& sKey, uint32_t hObject)
{
    CQVarObjectPtr sp = SpawnGroups(pFaction, true);
    if (!sp || sKey.IsEmpty())
        return;
    CQVarObjectPtr spGroup = sp->GetChild(CQSID(sKey.GetText(), true), true);
    if (!spGroup)
        return;
    const CQSID sidCount("n", true);
    const int n = spGroup->GetIntDefault(sidCount, 0);
    char acName[24];
    // The count is also the next free index: with n at 2 the handle goes to "h2" and n becomes 3.
    // Nothing checks for duplicates, so adding a handle twice lists it twice.
    std::snprintf(acName, sizeof(acName), "h%d", n);
    spGroup->SetInt(CQSID(acName, true), static_cast<int>(hObject));
    spGroup->SetInt(sidCount, n + 1);
}

void ForgetSpawnGroup(CBaseFaction* pFaction, const CQString& sKey)
{
    CQVarObjectPtr sp = SpawnGroups(pFaction, false);
    if (sp && !sKey.IsEmpty())
        sp->RemoveVar(CQSID(sKey.GetText(), true));
}

// -------------------------------------------------------------- terrain tags

void GetTerrainTagsAt(BaseMap& kMap, const Vec3& kPos, std::vector<CQSID>& out)
{
    // Cleared first, so the early returns below leave an empty list and not the tags of an earlier
    // point.
    out.clear();
    // A cell is 200 units wide: x = 399 falls in cell 1 and x = 450 in cell 2. The limits are
    // tested before the surface is asked for.
    const int iX = FixpToIntTrunc(kPos.x) / 200;
    const int iY = FixpToIntTrunc(kPos.y) / 200;
    if (iX < 0 || iY < 0 || iX >= kMap.GetCellsX() || iY >= kMap.GetCellsY())
        return;
    if (!kMap.GetTerrains())
        return;
    const CQSID sidSurface = kMap.GetVertexSurface(iX, iY);
    if (!sidSurface.IsNull())
        out.push_back(sidSurface);
}

// ------------------------------------------------------- localised texts

CQString FormatLocalisedNumber(const char* pszKey, int iNumber)
{
    CQStringW strText;
    if (g_Texts && pszKey)
        g_Texts->GetText(strText, pszKey, 0);
    // The text is data: only one "%d" or "%i" takes the number and "%%"
    // gives '%'; every other '%' is shown as it stands.
    char acNumber[16];
    std::snprintf(acNumber, sizeof(acNumber), "%d", iNumber);
    std::u16string strOut;
    bool bNumberUsed = false;
    // With the number 7, "%d of %d, 50%%" becomes "7 of %d, 50%": the second "%d" finds the number
    // already used and is copied as it stands.
    for (const char16_t* p = strText.GetText(); *p; ++p) {
        if (*p != u'%') {
            strOut += *p;
            continue;
        }
        // Looking one character ahead stays inside the text, because a '%' at the very end is
        // followed by the closing zero and ends up in the last branch.
        if (p[1] == u'%') {
            strOut += u'%';
            ++p;
        } else if ((p[1] == u'd' || p[1] == u'i') && !bNumberUsed) {
            for (const char* c = acNumber; *c; ++c)
                strOut += static_cast<char16_t>(*c);
            bNumberUsed = true;
            ++p;
        } else {
            // p is not moved past the next character here, so the following round copies it as
            // ordinary text.
            strOut += u'%';
        }
    }
    // The first call, without a buffer, only measures the length; the second fills a string of
    // that size.
    const size_t uNeeded = Utf16ToUtf8(strOut.data(), strOut.size(), nullptr, 0);
    std::string strUtf8(uNeeded, '\0');
    Utf16ToUtf8(strOut.data(), strOut.size(), strUtf8.data(), uNeeded);
    return CQString(strUtf8.c_str());
}
