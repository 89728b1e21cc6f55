/*
 * Runs a patch of burning ground on two clocks. Init draws the phase ends and Start lays the
 * decal; after that the logic tick, UpdatePhase2, moves the stored phase on, swaps attachments and
 * deals damage, while the frame update, PostUpdate, restyles the decal. The two meet in m_iPhase,
 * which the tick writes and the decal code reads, and both measure time from m_fStartTime. Done
 * gives the decal back to the map.
 */
#include "Src/Game/Effects/MoltenSpot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/AmbientObjectServices.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQString.h"

namespace
{
// The phase draws in the synchronisation log: the source and each draw's
// line.
const char* const MOLTEN_SPOT_RANDOM_TAG = "MoltenSpot";
constexpr int PHASE_DRAW_LINES[5] = {88, 89, 90, 91, 92};
// The bounds of the five phase lengths, seconds.
constexpr float PHASE_BOUNDS[5][2] = {{0.15f, 0.2f}, {1.5f, 3.0f}, {1.5f, 3.0f}, {5.0f, 20.0f}, {5.0f, 8.0f}};

// Vars are held in fixed point, so the value is converted here; a missing var yields fDefault.
float ReadFloat(CQVarObject& kVars, const char* pszName, float fDefault)
{
    TFixp x;
    return kVars.GetFixp(CQSID(pszName, true), x) ? FixpDetail::ToFloat(x) : fDefault;
}

// The point of [a, b] that e stands at, as a fraction.
float Ramp(float e, float a, float b)
{
    // An empty interval counts as passed, which also avoids a division by zero. With a = 1.5 and b
    // = 3.5, e = 2 gives 0.25. The result isn't clamped outside [a, b].
    return b > a ? (e - a) / (b - a) : 1.0f;
}
}  // namespace

CMoltenSpot::CMoltenSpot()
{
    // No tick has stamped the object yet: the first tick burns nothing.
    m_xLastTickTime = FixpFromInt(-1);
}

bool CMoltenSpot::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace)
{
    if (!CMapObject::Init(pMap, kPos, pszModel, iRace))
        return false;
    m_fStartTime = FixpDetail::ToFloat(m_pMap->GetLogicTime());
    // Each end adds a draw to the one before, in this order.
    float fEnd = 0.0f;
    // With the lowest draws the ends are 0.15, 1.65, 3.15, 8.15 and 13.15 seconds; with the
    // highest they are 0.2, 3.2, 6.2, 26.2 and 34.2. Reordering the draws would give machines
    // different ends.
    for (int i = 0; i < 5; ++i) {
        CQRandom* pRandom = m_pMap->BindRandom(MOLTEN_SPOT_RANDOM_TAG, PHASE_DRAW_LINES[i]);
        // Without a generator the phase takes its lower bound, so the ends still rise.
        const float fLength =
            pRandom ? RandomRangeF(*pRandom, PHASE_BOUNDS[i][0], PHASE_BOUNDS[i][1]) : PHASE_BOUNDS[i][0];
        fEnd += fLength;
        m_afEnds[i] = fEnd;
    }
    // Phase 1 is stored directly, so SetPhase first acts on a later change of phase.
    m_iPhase = 1;
    RegisterInMap();
    return true;
}

bool CMoltenSpot::Start()
{
    const bool bStarted = CGameObject::Start();
    if (bStarted)
        LayDecal();
    return bStarted;
}

void CMoltenSpot::Done()
{
    // A map that is tearing down is not asked to remove the decal; the pointer is just dropped.
    // Clearing it also stops AnimateDecal from touching a removed decal.
    if (m_pDecal && m_pMap && !m_pMap->IsTearingDown())
        IMapObjectServices::Get().RemoveDecal(*m_pMap, m_pDecal);
    m_pDecal = nullptr;
    CGameObject::Done();
}

int CMoltenSpot::GetPhase(float fTime) const
{
    const float d = fTime - m_fStartTime;
    // The comparison is strict, so a time equal to an end belongs to the next phase: with t1 =
    // 0.15, d = 0.15 gives phase 2.
    for (int i = 0; i < 5; ++i)
        if (d < m_afEnds[i])
            return i + 1;
    return 0;
}

void CMoltenSpot::SetPhase(float fTime)
{
    const int iPhase = GetPhase(fTime);
    // The work below belongs to the moment of change; without this return phase 2 would attach its
    // models again on each tick.
    if (iPhase == m_iPhase)
        return;
    CQString strFlame, strSmoke;
    const bool bFlame = GetStr(strFlame, CQSID("flame_model", true)) && !strFlame.IsEmpty();
    const bool bSmoke = GetStr(strSmoke, CQSID("smoke_model", true)) && !strSmoke.IsEmpty();
    // The flag is true just on entering phase 2, where models are attached. Phases 3 and 4 merely
    // take them off and have nothing to do when there is no controller.
    auto* pAttachments = static_cast<CAttachmentsController*>(
        GetController(&CAttachmentsController::s_ClassRecord, iPhase == 2));
    if (iPhase == 2 && pAttachments) {
        if (bFlame)
            pAttachments->AttachModel("", strFlame.GetText(), nullptr, nullptr);
        if (bSmoke)
            pAttachments->AttachModel("", strSmoke.GetText(), nullptr, nullptr);
    } else if (iPhase == 3) {
        // The flame goes at the start of phase 3, the smoke one phase later.
        if (bFlame && pAttachments)
            pAttachments->RemoveByNodeAndModel("", strFlame.GetText());
        // From here on the spot is outside the lockstep bookkeeping.
        SetStateBits(GetStateBits() | STATE_SILENT);
    } else if (iPhase == 4 && bSmoke && pAttachments) {
        pAttachments->RemoveByNodeAndModel("", strSmoke.GetText());
    }
    m_iPhase = iPhase;
}

int32_t CMoltenSpot::UpdatePhase2(TFixp xTime)
{
    // The phase is settled before burning, so the tick that enters phase 3 deals no damage. After
    // the last phase the base update is skipped.
    SetPhase(FixpDetail::ToFloat(xTime));
    if (m_iPhase == 0)
        return 4;
    // Burn has to run while m_xLastTickTime still holds the previous tick's time, hence before the
    // base update.
    if (m_iPhase == 1 || m_iPhase == 2)
        Burn(xTime);
    return CGameObject::UpdatePhase2(xTime);
}

void CMoltenSpot::Burn(TFixp xTime)
{
    if (m_xLastTickTime < g_fixpZero || !m_pMap)
        return;
    TFixp xRadius = FixpFromInt(500);
    GetFixp(CQSID("radius", true), xRadius);
    TFixp xDps = g_fixpZero;
    GetFixp(CQSID("dps", true), xDps);
    // Damage follows elapsed time, not the number of ticks: a dps of 20 over 0.1 seconds gives 2.
    const TFixp xAmount = xDps * (xTime - m_xLastTickTime);
    CQVarObjectPtr spParams = GetChild(CQSID("dps", true), false);
    const float afCentre[3] = {FixpDetail::ToFloat(m_kPosition.x), FixpDetail::ToFloat(m_kPosition.y),
                               FixpDetail::ToFloat(m_kPosition.z)};
    CMap::CObjIterator it(m_pMap, afCentre, FixpDetail::ToFloat(xRadius), &Actor::s_ClassRecord, true);
    static const CQSID s_sidFire("fire", true);
    while (CMapObject* pObject = it.Next()) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (!pActor)
            continue;
        // Each actor gets its own record. The reference taken here keeps it alive through
        // TakeDamage, and Release then gives up the spot's hold.
        TDamageInfo* pDamage = new TDamageInfo(nullptr, xAmount, s_sidFire, spParams.Get());
        pDamage->AddRef();
        pActor->TakeDamage(pDamage);
        pDamage->Release();
    }
}

// A missing map, data table, "decal_id" or definition leaves m_pDecal null; the spot then burns
// without a decal.
void CMoltenSpot::LayDecal()
{
    CQSID sidDecal;
    if (!m_pMap || !g_Data || !GetSID(CQSID("decal_id", true), sidDecal, false))
        return;
    TDecalDef* pDef = g_Data->FindDecalDef(sidDecal);
    if (!pDef)
        return;
    // Presentation only: the application's generator, not the map's.
    CQRandom* pRandom = m_pMap->GetRuntimeRandom();
    const float fAngle = pRandom ? RandomFloat(*pRandom, 0.0f, 2.0f * std::numbers::pi_v<float>) : 0.0f;
    const float afPos[3] = {FixpDetail::ToFloat(m_kPosition.x), FixpDetail::ToFloat(m_kPosition.y),
                            FixpDetail::ToFloat(m_kPosition.z)};
    IMapObjectServices& kServices = IMapObjectServices::Get();
    m_pDecal = kServices.AddDecal(*m_pMap, pDef, afPos, static_cast<float>(pDef->m_iSize), fAngle);
    if (!m_pDecal)
        return;
    // Phase 1 fades in from nothing, so the decal must not show before the first frame update.
    kServices.SetDecalAlpha(*m_pDecal, 0.0f);
    IAmbientObjectServices& kAmbient = IAmbientObjectServices::Get();
    kAmbient.SetDecalShaderFloat(*m_pDecal, "fGlowMin", ReadFloat(*this, "glow_min", 0.0f));
    kAmbient.SetDecalShaderFloat(*m_pDecal, "fGlowMax", ReadFloat(*this, "glow_max", 0.0f));
}

void CMoltenSpot::AnimateDecal(float fTime)
{
    if (!m_pDecal)
        return;
    IAmbientObjectServices& kAmbient = IAmbientObjectServices::Get();
    const float e = fTime - m_fStartTime;
    // The prefix is exactly 18 characters long, so shader names with a suffix after it count as
    // area shaders too.
    const bool bArea = kAmbient.GetDecalShaderName(*m_pDecal).Left(18).Equals("_Decal_Molten_Area");
    const float p = ReadFloat(*this, "emittance_period", 0.0f);
    // f is the position within the current period: 5 seconds with a period of 2 gives 0.5. A zero
    // period holds it at 0.
    const float f = p != 0.0f ? std::fmod(e, p) / p : 0.0f;
    if (bArea) {
        kAmbient.SetDecalShaderFloat(*m_pDecal, "fGlowTime", f);
    } else {
        // "emittance1" is the middle of the swing: with 1 and 3 the power peaks at 3 a quarter
        // into the period and falls to -1 at three quarters.
        const float fLow = ReadFloat(*this, "emittance1", 0.0f);
        const float fHigh = ReadFloat(*this, "emittance2", 0.0f);
        kAmbient.SetDecalShaderFloat(*m_pDecal, "fGlowPower",
                                     fLow + (fHigh - fLow) * std::sin(2.0f * std::numbers::pi_v<float> * f));
    }
    // r scales the opacity by the fog at the middle of the decal's cells: fog 0 gives 1, and 127
    // or more gives 0.
    float r = 1.0f;
    if (m_pMap->HasFogOfWar() && m_pMap->GetFogDisplay()) {
        int aiRect[4];
        m_pDecal->GetCellRect(aiRect);
        const int cx = m_pMap->ClampVertexX((aiRect[0] + aiRect[2]) / 2);
        const int cy = m_pMap->ClampVertexY((aiRect[1] + aiRect[3]) / 2);
        const int v = std::min<int>(m_pMap->GetFogDisplay()[cy * m_pMap->GetRowStride() + cx], 127);
        r = 1.0f - static_cast<float>(v) / 127.0f;
    }
    const float t1 = m_afEnds[0], t2 = m_afEnds[1], t3 = m_afEnds[2], t4 = m_afEnds[3], t5 = m_afEnds[4];
    float fAlpha;
    // Opacity climbs to r by t1, holds through phases 2 and 3, and falls to 0 between t4 and t5.
    // Phase 4 returns early, so the last opacity set stays.
    switch (m_iPhase) {
    case 1:
        fAlpha = (e / t1) * r;
        break;
    case 2:
        fAlpha = r;
        break;
    case 3:
        fAlpha = r;
        kAmbient.SetDecalShaderFloat(*m_pDecal, "fBlendAlpha", Ramp(e, t2, t3));
        break;
    case 5:
        fAlpha = (1.0f - Ramp(e, t4, t5)) * r;
        break;
    default:
        return;
    }
    IMapObjectServices::Get().SetDecalAlpha(*m_pDecal, fAlpha);
}

void CMoltenSpot::PostUpdate(float fTime)
{
    AnimateDecal(fTime);
    CGameObject::PostUpdate(fTime);
}

QCLASS_REGISTER(CMoltenSpot, CGameObject)
