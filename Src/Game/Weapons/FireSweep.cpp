/*
 * Grows a ring from a start point and turns its passage over points and actors into fire spots and
 * one burst of damage. Init takes the speed from the vars or derives it, and each UpdatePhase2
 * works out the new reach from the radius and time stored by the step before. Points between the
 * two radii get their spot, Burn runs once past half the radius, and then the step either ends or
 * stores the new radius and time together.
 */
#include "Src/Game/Weapons/FireSweep.h"

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQString.h"

namespace
{
CQSID FireSweepKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The first animation of the model, or null.
CAnimation* FireSweepFirstAnim(TModelData* pModel)
{
    return pModel && !pModel->m_aAnimData.empty() ? pModel->m_aAnimData[0] : nullptr;
}
}  // namespace

bool CFireSweep::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace)
{
    if (!CMapObject::Init(pMap, kPos, pszModel, iRace))
        return false;
    // A negative x marks a slot as empty. Without this loop the zeroed slots would count as points
    // at the map's origin.
    for (Vec3& kSpot : m_akSpots)
        kSpot.x = FixpFromInt(-1);
    m_akSpots[0] = kPos;
    m_xRingRadius = g_fixpZero;
    m_xRingTime = m_pMap->GetLogicTime();
    m_bNoSpeed = false;
    // Without "expand_speed" the ring takes one length of the model's first animation to grow:
    // radius 300 and length 2 give speed 150. A missing or zero-length animation sets m_bNoSpeed
    // instead of dividing by zero.
    if (!GetFixp(FireSweepKey("expand_speed"), m_xExpandSpeed)) {
        TFixp xRadius = g_fixpZero;
        GetFixp(FireSweepKey("radius"), xRadius);
        CAnimation* pAnim = FireSweepFirstAnim(m_pModel);
        const TFixp xLength = pAnim ? pAnim->GetLength() : g_fixpZero;
        m_bNoSpeed = !(xLength > g_fixpZero);
        m_xExpandSpeed = m_bNoSpeed ? g_fixpZero : xRadius / xLength;
    }
    RegisterInMap();
    return true;
}

bool CFireSweep::Start()
{
    if (!CGameObject::Start())
        return false;
    CQString strSound;
    if (GetStr(strSound, FireSweepKey("sound")) && !strSound.IsEmpty())
        PlaySound(strSound.GetText(), 8);
    if (CAnimation* pAnim = FireSweepFirstAnim(m_pModel))
        PlayAnim(pAnim->GetId(), 0, FixpFromBits(0x7F7FFFFFu), nullptr);
    return true;
}

int32_t CFireSweep::UpdatePhase2(TFixp xTime)
{
    CQSID sidSpot;
    GetSID(FireSweepKey("spot_def"), sidSpot, false);
    if (sidSpot.IsNull()) {
        CQString strSpot;
        if (GetStr(strSpot, FireSweepKey("spot_def")) && !strSpot.IsEmpty())
            sidSpot = CQSID(strSpot.GetText(), true);
    }
    TFixp xFinal = g_fixpZero;
    GetFixp(FireSweepKey("radius"), xFinal);
    // With radius 100 stored at time 4 and speed 50, a step at 4.5 reaches 125.
    const TFixp xReach = m_bNoSpeed ? xFinal : m_xRingRadius + (xTime - m_xRingTime) * m_xExpandSpeed;
    const TFixp xInner = m_xRingRadius * m_xRingRadius;
    const TFixp xOuter = xReach * xReach;
    for (Vec3& kSpot : m_akSpots) {
        if (kSpot.x < g_fixpZero)
            continue;
        const TFixp dx = kSpot.x - m_kPosition.x;
        const TFixp dy = kSpot.y - m_kPosition.y;
        const TFixp d2 = dx * dx + dy * dy;
        // Squared distances avoid a root. Both ends count, so the centre at distance 0 falls into
        // the first step, and the negative x set below keeps a point on a shared edge from being
        // lit twice.
        if (xInner <= d2 && d2 <= xOuter) {
            // A null id would make the database's default object.
            if (!sidSpot.IsNull())
                CMapObject::Create(sidSpot, kSpot, 0, nullptr, "", nullptr, 0);
            kSpot.x = FixpFromInt(-1);
        }
    }
    int iDone = 0;
    GetInt(FireSweepKey("damage_done"), iDone);
    // The test is strict: with radius 200 a reach of 100 does not burn yet. It stands before the
    // end test, so a ring that covers its whole radius in one step still burns.
    if (iDone == 0 && xReach > xFinal / FixpFromInt(2)) {
        Burn();
        SetInt(FireSweepKey("damage_done"), 1);
    }
    if (xFinal <= xReach)
        return 4;
    m_xRingRadius = xReach;
    m_xRingTime = xTime;
    return CGameObject::UpdatePhase2(xTime);
}

void CFireSweep::Burn()
{
    if (!m_pMap)
        return;
    TFixp xFinal = g_fixpZero;
    GetFixp(FireSweepKey("radius"), xFinal);
    // Without an amount the sweep burns for nothing.
    TFixp xAmount = g_fixpZero;
    GetFixp(FireSweepKey("damage"), xAmount);
    CQVarObjectPtr spParams = GetChild(FireSweepKey("damage"), false);
    const int32_t iSource = GetIntDefault(FireSweepKey("src_handle"), 0);
    const float afCentre[3] = {FixpDetail::ToFloat(m_kPosition.x), FixpDetail::ToFloat(m_kPosition.y),
                               FixpDetail::ToFloat(m_kPosition.z)};
    static const CQSID s_sidFire("fire", true);
    CMap::CObjIterator it(m_pMap, afCentre, FixpDetail::ToFloat(xFinal), &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = it.Next()) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (!pActor || static_cast<int32_t>(pActor->CMapObject::GetHandle()) == iSource)
            continue;
        // Each actor gets its own record, because a record keeps the final amount computed for its
        // victim. The count starts at 0, so the reference added here keeps the record alive
        // through TakeDamage and the release below drops it.
        TDamageInfo* pDamage = new TDamageInfo(nullptr, xAmount, s_sidFire, spParams.Get());
        pDamage->AddRef();
        pActor->TakeDamage(pDamage);
        pDamage->Release();
    }
}

QCLASS_REGISTER(CFireSweep, CGameObject)
