// Shields: absorption on damage records, interception of flying shots on
// the sphere, the hull with its regeneration, and the sphere effects.
#include "Src/Game/Weapons/Shield.h"

#include <cctype>
#include <cmath>

#include "Src/Common/Collisions/CollisionShapes.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Data/TextureFiles.h"
#include "Src/Common/Data/TypedLookups.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Projectile.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/TexturePrefs.h"
#include "engine/scene/collision/CQBroadphaseShape.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

// A negative value leaves the answer to the owner's visibility; zero forces "not drawn" and a
// positive value forces "drawn".
int CShieldController::s_iDrawnOverride = -1;

namespace
{
CQSID SKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// This table and the sounds below are indexed by EEffect, so their entries must stay in the order
// of its values.
const char* const kShaders[CShieldController::EFFECT_KINDS] = {
    "_Effect_Shield_OnHit", "_Effect_Shield_Appear", "_Effect_Shield_Idle", "_Effect_Shield_Disappear"};
const char* const kSounds[CShieldController::EFFECT_KINDS] = {"sound_hit", "sound_appear", "sound_idle",
                                                              "sound_disappear"};

// The base texture of the first textured geometry under the node.
NiTexture* SphereBaseTexture(NiAVObject* pObject)
{
    if (!pObject)
        return nullptr;
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject)) {
        NiTexturingProperty* pTexturing = GetTexturingProperty(pGeometry);
        // A geometry without a texture returns null, and the search in the parent goes on with the
        // next child.
        return pTexturing ? pTexturing->GetBaseTexture() : nullptr;
    }
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
            if (NiTexture* pTexture = SphereBaseTexture(pNode->GetAt(i)))
                return pTexture;
    return nullptr;
}

// A white 2 x 2 texture: the effect shaders tint by the base map, and an
// unbound one samples black.
NiTexture* MakePlainTexture()
{
    NiPixelData* pPixels = NiPixelData::Create(2, 2, NiPixelLayout::RGBA32);
    if (!pPixels)
        return nullptr;
    // Sixteen bytes are 2 x 2 pixels of 4 channels; a different size or layout needs a different
    // count.
    for (uint32_t i = 0; i < 16; ++i)
        pPixels->GetPixels()[i] = 0xFF;
    TexturePrefs kPrefs;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_NONE;
    return NiSourceTexture::Create(kPrefs, pPixels);
}

// Every geometry under the node gets the named shader and, when given, the
// texture as the base texture of its texturing property.
void ApplyShader(NiAVObject* pObject, const char* pszShader, NiTexture* pTexture)
{
    // Children are passed on without a test, so an empty slot ends here.
    if (!pObject)
        return;
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject)) {
        if (NiShaderRegistry* pRegistry = NiShaderRegistry::GetRegistry())
            pRegistry->RetrieveGeometryShader(pGeometry, pszShader, 0);
        if (pTexture)
            if (NiTexturingProperty* pTexturing = GetTexturingProperty(pGeometry))
                pTexturing->SetBaseTexture(pTexture);
        return;
    }
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
            ApplyShader(pNode->GetAt(i), pszShader, pTexture);
}
}  // namespace

CShieldController::CShieldController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
    m_vecObjectIds.reserve(16);
}

CShieldController::~CShieldController()
{
    // The effects leave the scene with their shield.
    for (TEffect& kEffect : m_vecEffects)
        if (NiNode* pParent = kEffect.m_spNode ? kEffect.m_spNode->GetParent() : nullptr)
            pParent->DetachChild(kEffect.m_spNode);
}

// Callers can read variables without a null test: when there is no block, an empty list answers
// and their defaults stand.
CQVarObject& CShieldController::Own()
{
    if (CQVarObject* pParams = GetOrCreateParams())
        return *pParams;
    static CQVarList s_Empty;
    return s_Empty;
}

Actor* CShieldController::OwnerActor() const
{
    return Actor::DynamicCast(m_pOwner);
}

// Zero when the owner is on no map, and all timers of the shield are then measured from zero.
TFixp CShieldController::MapTime() const
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// The effects with a configured life are made one step shorter by this amount.
TFixp CShieldController::TickStep() const
{
    return FixpFromDouble(0.05);
}

bool CShieldController::OwnerDrawn()
{
    if (s_iDrawnOverride >= 0)
        return s_iDrawnOverride != 0;
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    return pOwner && pOwner->IsInVisualList();
}

bool CShieldController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    // The base attaches first, since the Own() reads below need the block and the later steps need
    // the owner.
    if (!CController::Attach(pOwner, pParams))
        return false;
    m_iMaxEffects = Own().GetIntDefault(SKey("max_effects"), 100);
    Own().GetFixp(SKey("hit_expire"), m_fHitExpire);
    Own().GetFixp(SKey("drain_on_hit"), m_fDrainOnHit);
    Own().GetFixp(SKey("activate_probability"), m_fActivateProbability);
    // Cleared so that a second Attach does not add to the earlier list. A list left empty accepts
    // damage of all kinds.
    m_vecDamageKinds.clear();
    CQString strKinds;
    if (Own().GetStr(strKinds, SKey("activate_damage_type"))) {
        // Identifiers: a letter, then letters, digits and underscores.
        const std::string strAll = strKinds.GetText();
        for (size_t i = 0; i < strAll.size();) {
            // Anything that can't start a name is skipped: "fire, ice_2" gives fire and ice_2, and
            // "9mm" gives mm.
            if (!std::isalpha(static_cast<unsigned char>(strAll[i]))) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < strAll.size() &&
                   (std::isalnum(static_cast<unsigned char>(strAll[j])) || strAll[j] == '_'))
                ++j;
            m_vecDamageKinds.emplace_back(strAll.substr(i, j - i).c_str(), true);
            i = j;
        }
    }
    Own().GetFixp(SKey("idle_reappear"), m_fIdleReappear);
    if (CQVarObjectPtr spEffects = Own().GetChild(SKey("effects"), true)) {
        CQVarIterator* pIterator = nullptr;
        spEffects->CreateIterator(pIterator);
        // A null iterator means the effects block is empty, and it then gets 50 percent
        // absorption. Otherwise the chain is freed here, because nothing walks it to its end.
        if (!pIterator)
            spEffects->SetFixp(SKey("percent_absorbtion"), FixpFromInt(50));
        else
            CQVarIterator::FreeChain(pIterator);
    }
    // A shield with a hull starts with it full.
    if (Own().GetFixp(SKey("hull"), m_fHullMax))
        m_fHull = m_fHullMax;
    Own().GetFixp(SKey("regen_per_minute"), m_fRegenPerMinute);
    Own().GetFixp(SKey("regen_boost_perc"), m_fRegenBoostPercent);
    Own().GetFixp(SKey("regen_boost_timeout"), m_fRegenBoostTimeout);
    Own().GetFixp(SKey("regen_tick"), m_fRegenTick);
    Own().GetFixp(SKey("reactivate_threshold"), m_fReactivateThreshold);
    CQString strText;
    if (Own().GetStr(strText, SKey("call_lua_on_full_absorb")))
        m_strFullAbsorbProgram = strText.GetText();
    if (Own().GetStr(strText, SKey("texture")))
        m_strTexture = strText.GetText();
    // Dropped first, so that attaching again with no usable file does not keep the earlier
    // texture.
    m_spTexture = nullptr;
    // A missing file leaves the effects their own textures.
    if (!m_strTexture.empty() && g_Files && g_Files->Exists(m_strTexture.c_str()))
        m_spTexture = ::GetTexture(m_strTexture.c_str(), TEXTURE_NO_SUBSTITUTE);
    m_bNoDisappearEffect = Own().GetIntDefault(SKey("no_disappear_effect"), 0) != 0;
    m_bDiscardIdleOnDeactivate = Own().GetIntDefault(SKey("discard_idle_on_deactivate"), 0) != 0;
    // Copies the base's state so that SetActive can recognise a real change later.
    m_bActive = IsActive();
    // A negative time stands for the map's current time.
    ScheduleIdle(FixpFromInt(-1));
    if (m_bActive && !m_bDepleted)
        PlayAppear();
    return true;
}

bool CShieldController::SetVar(CQSID sidName, const CQVariant& in)
{
    // These variables are copied into fields at Attach, so a later change has to reach the field
    // as well as the base. A value that can't be converted is refused before the base sees it.
    // Setting radius to zero makes EnsureRadius read it again.
    const std::pair<const char*, TFixp*> aFixp[] = {
        {"radius", &m_fRadiusFactor}, {"idle_reappear", &m_fIdleReappear}, {"regen_per_minute", &m_fRegenPerMinute}};
    for (const auto& [pszName, pField] : aFixp) {
        if (sidName != SKey(pszName))
            continue;
        fixp kValue;
        if (!kValue.AssignFrom(in))
            return false;
        *pField = kValue.m_xValue;
    }
    if (sidName == SKey("max_effects")) {
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        m_iMaxEffects = kValue.m_iValue;
    }
    return CController::SetVar(sidName, in);
}

void CShieldController::SetActive(bool bOn)
{
    // Compared before the field is overwritten. Repeated calls with the same state therefore play
    // nothing, which the aura relies on when it activates a shield that is already on.
    const bool bChanged = bOn != m_bActive;
    m_bActive = bOn;
    CController::SetActive(bOn);
    // A depleted shield changes its state silently, as its disappearing was already played when
    // the hull ran out.
    if (m_bDepleted || !m_pOwner || !bChanged)
        return;
    if (bOn)
        PlayAppear();
    else if (m_bDiscardIdleOnDeactivate)
        DiscardEffects();
    else
        PlayDisappear();
}

void CShieldController::EnsureRadius()
{
    // Zero means "not read yet". A missing or zero variable becomes 1, so the sphere then has the
    // owner's own radius.
    if (m_fRadiusFactor != TFixp{})
        return;
    if (!Own().GetFixp(SKey("radius"), m_fRadiusFactor) || m_fRadiusFactor == TFixp{})
        m_fRadiusFactor = g_fixpOne;
}

void CShieldController::GetSphere(Vec3& kCentre, TFixp& xRadius)
{
    EnsureRadius();
    kCentre = Vec3{};
    xRadius = TFixp{};
    if (!m_pOwner)
        return;
    m_pOwner->GetCenter(kCentre);
    TFixp xOwner{};
    m_pOwner->GetRadius(xOwner);
    // The radius is a factor of the owner's: 1.5 on an owner of radius 2 gives 3. Without an owner
    // the centre and the radius stay zero.
    xRadius = m_fRadiusFactor * xOwner;
}

int CShieldController::GetMaxEffects()
{
    // At most three, whatever is configured: 100 gives 3 and 2 gives 2. Zero or less turns the
    // effects off but not their sounds.
    return m_iMaxEffects < 4 ? m_iMaxEffects : 3;
}

void CShieldController::OnHitEffectRemoved()
{
    // Takes back the count that PlayOnHit added; missing a call would use up the limit for good.
    --m_iLiveHitEffects;
}

// Packs the live handles to the front in place without keeping their order, and the vector keeps
// its length with zeros behind. For A, dead, B, dead, C the result is A, C, B, 0, 0.
void CShieldController::PurgeObjectIds()
{
    size_t uEnd = m_vecObjectIds.size();
    auto Live = [](uint32_t h) { return h != 0 && FindObjectByID(h) != nullptr; };
    for (size_t i = 0; i < uEnd; ++i) {
        if (Live(m_vecObjectIds[i]))
            continue;
        // The last entry that still names an object takes the place.
        while (uEnd > i + 1 && !Live(m_vecObjectIds[uEnd - 1])) {
            m_vecObjectIds[uEnd - 1] = 0;
            --uEnd;
        }
        if (uEnd > i + 1) {
            m_vecObjectIds[i] = m_vecObjectIds[uEnd - 1];
            m_vecObjectIds[uEnd - 1] = 0;
            --uEnd;
        } else {
            m_vecObjectIds[i] = 0;
            // Nothing live is left behind this entry, so the live part ends here and the loop
            // stops.
            uEnd = i;
        }
    }
}

void CShieldController::ScheduleIdle(TFixp xTime)
{
    if (xTime < TFixp{})
        xTime = MapTime();
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    CQRandom* pRandom = pOwner && pOwner->GetMap() ? pOwner->GetMap()->GetRuntimeRandom() : nullptr;
    const float fHigh = SceneFloat(m_fIdleReappear);
    // The wait is drawn between half and the whole of idle_reappear: 10 gives 5 to 10. Without a
    // random source the whole interval is used.
    const float fDelay = pRandom ? RandomRangeF(*pRandom, fHigh / 2.0f, fHigh) : fHigh;
    m_fNextIdleTime = xTime + FixpFromDouble(fDelay);
}

void CShieldController::PlayVarSound(const char* pszVar)
{
    CQString strSound;
    if (!Own().GetStr(strSound, SKey(pszVar)) || strSound.IsEmpty())
        return;
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!pOwner)
        return;
    // The list of sounds played holds the last 32 names; the oldest makes room for the new one.
    if (m_vecSounds.size() >= 32)
        m_vecSounds.erase(m_vecSounds.begin());
    m_vecSounds.emplace_back(strSound.GetText());
    pOwner->PlaySound(strSound.GetText(), 8);
}

// Only decides whether the shield would act; the record and the hull stay untouched. A refusal for
// lack of power is heard, though, so asking can play a sound.
bool CShieldController::CanAbsorb(TDamageInfo* pDamage)
{
    if (!pDamage || !(pDamage->m_fAmount > TFixp{}))
        return false;
    // A shield without an id goes by its class name. AbsorbDamage must form the same id, because
    // it marks the record and this test makes the shield act once per record. Two shields of one
    // class without ids therefore count as one.
    const CQSID sidSelf = m_sidId.IsNull() ? CQSID(GetClass()->m_pszName, true) : m_sidId;
    if (pDamage->HasSource(sidSelf))
        return false;
    if (!m_vecDamageKinds.empty()) {
        bool bListed = false;
        for (const CQSID& sidKind : m_vecDamageKinds)
            bListed = bListed || sidKind == pDamage->m_kKind;
        if (!bListed)
            return false;
    }
    // A shield on an object that is no actor has no power to ask.
    if (Actor* A = OwnerActor())
        if (m_fDrainOnHit > A->GetCurPower()) {
            // Power equal to the drain is enough: with a drain of 5, an actor with 5 absorbs and
            // one with 4 does not.
            PlayVarSound("sound_no_power");
            return false;
        }
    return true;
}

// Does not reduce the amount itself: it adds the shield's effects block to the record as a source,
// and the final damage is worked out from there. True is returned only for a shot absorbed in
// full.
bool CShieldController::AbsorbDamage(TDamageInfo* pDamage)
{
    const CQSID sidSelf = m_sidId.IsNull() ? CQSID(GetClass()->m_pszName, true) : m_sidId;
    if (!pDamage || pDamage->HasSource(sidSelf))
        return false;
    CQVarObjectPtr spParams;
    // A depleted shield still marks the record, but with an empty block, so it brings no
    // absorption.
    if (m_bDepleted)
        spParams = CQVarObjectPtr(new CQVarList);
    else
        spParams = Own().GetChild(SKey("effects"), false);
    bool bFull = false;
    TFixp xProbability{};
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!m_bDepleted && Own().GetFixp(SKey("projectile_destroy_probability"), xProbability) && xProbability > TFixp{}) {
        BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
        const TFixp u = TDamageInfo::RandomRange(pMap, TFixp{}, FixpFromInt(100), "..\\Src\\Game\\Shield", 749);
        // The roll runs from 0 to 100, so a probability of 30 absorbs fully at a roll of 30 or
        // less, and 100 always does.
        if (xProbability >= u) {
            bFull = true;
            CQVarObjChain* pChain = new CQVarObjChain;
            CQVarObjectPtr spChain(pChain);
            // A fresh list heads the chain, so that the full chance is laid over the effects
            // without being meant for the shield's own block.
            pChain->Append(new CQVarList);
            if (spParams)
                pChain->Append(spParams.Get());
            pChain->SetFixp(SKey("full_absorb_chance"), FixpFromInt(100));
            spParams = spChain;
            if (!m_strFullAbsorbProgram.empty())
                if (Actor* A = OwnerActor()) {
                    CQVarObjectPtr spArg = Own().GetChild(SKey("call_lua_on_full_absorb"), false);
                    IActorWorld::Get().CallProgram(*A, m_strFullAbsorbProgram.c_str(), spArg.Get());
                }
        }
    }
    CQVarObject* pHanded = spParams.Get();
    // The record goes on using the block after spParams lets go of it, so it is handed a reference
    // of its own.
    if (pHanded)
        pHanded->AddRef();
    // A record that refuses the source leaves the hull as it was.
    if (!pDamage->AddSource(sidSelf, pHanded))
        return false;
    if (!bFull && m_fHull > TFixp{}) {
        m_fLastHitTime = MapTime();
        // The hull pays the whole amount of the hit, not just the share absorbed: 30 less a hit of
        // 12 leaves 18, and a hit of 40 leaves 0 and depletes it. A full absorption costs no hull.
        m_fHull = m_fHull - pDamage->m_fAmount;
        if (!(m_fHull > TFixp{})) {
            m_fHull = TFixp{};
            // Hull can grow back while the shield is still depleted, so it may reach zero again;
            // the effect is played only the first time.
            if (!m_bDepleted)
                PlayDisappear();
            m_bDepleted = true;
        }
    }
    return bFull;
}

// Returns true to let the shot fly on, also after a partial absorption, and false only when it was
// absorbed in full. The partial share is already on the damage record, so a later ApplyShields
// with that record skips this shield.
bool CShieldController::InterceptSegment(CProjectile* pProjectile, const Vec3& kFrom, const Vec3& kTo)
{
    if (!m_bActive || !pProjectile)
        return true;
    Vec3 kCentre{};
    TFixp xRadius{};
    GetSphere(kCentre, xRadius);
    const CQSSphere kSphere(kCentre, xRadius);
    TFixp xEntry{}, xExit{};
    if (!kSphere.IntersectsSegment(kFrom, kTo, xEntry, xExit, nullptr, nullptr))
        return true;
    TDamageInfo* pDamage = pProjectile->GetDamage();
    if (!CanAbsorb(pDamage))
        return true;
    // A shot that starts inside the sphere has a negative entry, which is raised to 0, so the hit
    // lies at kFrom. An entry of 0.3 on a path 10 long lies 3 along it.
    const TFixp xAt = FixpMin(xEntry, xExit) < TFixp{} ? TFixp{} : FixpMin(xEntry, xExit);
    const Vec3 kHit = Vec3Add(kFrom, Vec3Mul(Vec3Sub(kTo, kFrom), xAt));
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!m_bDepleted) {
        bool bShow = true;
        // A probability of 100 or more always shows the hit and takes no random number.
        if (m_fActivateProbability < FixpFromInt(100)) {
            BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
            const TFixp u =
                TDamageInfo::RandomRange(pMap, g_fixpOne, FixpFromInt(100), "..\\Src\\Game\\Shield", 227);
            bShow = m_fActivateProbability >= u;
        }
        if (bShow)
            PlayOnHit(kHit);
    }
    // CanAbsorb has already checked that the actor has this much. The drain is paid for partial
    // absorptions too.
    if (m_fDrainOnHit != TFixp{})
        if (Actor* A = OwnerActor())
            A->UsePower(m_fDrainOnHit);
    // Kept from before the call, because AbsorbDamage may deplete the shield.
    const bool bWasDepleted = m_bDepleted;
    const bool bFull = AbsorbDamage(pDamage);
    // A hit puts off an idle effect that is close: with an interval of 10 and less than 5 left, a
    // new wait of 5 to 10 begins.
    if (m_fNextIdleTime - MapTime() < m_fIdleReappear / FixpFromInt(2))
        ScheduleIdle(FixpFromInt(-1));
    // Ends the shot on the sphere: HitAt runs the projectile's hit there, with the full absorption
    // already on its record.
    if (bFull && !bWasDepleted)
        pProjectile->HitAt(kHit, m_pOwner);
    return !bFull;
}

int CShieldController::UpdatePhase2(float)
{
    const TFixp xTime = MapTime();
    // Done before the test for active, so that the disappearing effect of a shield switched off
    // still ends on time.
    ExpireEffects(xTime);
    CQSID sidCondition;
    if (Own().GetSID(SKey("condition"), sidCondition, true) && !sidCondition.IsNull() && m_pOwner) {
        int_ kHolds;
        // A condition of the owner is a variable of that name; missing
        // means on.
        const bool bWanted = !m_pOwner->GetVar(sidCondition, kHolds) || kHolds.m_iValue != 0;
        if (bWanted != m_bActive)
            SetActive(bWanted);
    }
    if (!m_bActive)
        return 0;
    if (xTime >= m_fNextRegenTime) {
        m_fNextRegenTime = xTime + m_fRegenTick;
        if (m_fHull < m_fHullMax) {
            TFixp xRate = m_fRegenPerMinute;
            // The boost applies once the last hit is regen_boost_timeout or longer ago: a rate of
            // 60 with 50 percent becomes 90.
            if (xTime >= m_fLastHitTime + m_fRegenBoostTimeout)
                xRate = xRate + xRate * m_fRegenBoostPercent / FixpFromInt(100);
            // The rate is per minute, so a tick of 1 at a rate of 90 adds 1.5, up to the maximum.
            m_fHull = FixpMin(m_fHull + m_fRegenTick * xRate / FixpFromInt(60), m_fHullMax);
        }
    }
    // The threshold is a percentage of the full hull: 25 of a hull of 200 brings the shield back
    // at 50. This follows the regeneration, so the tick that reaches it also restores the shield.
    if (m_bDepleted && m_fHull >= m_fReactivateThreshold * m_fHullMax / FixpFromInt(100)) {
        m_bDepleted = false;
        PlayAppear();
    }
    // The handles are cleaned up on every fifteenth active update, not on each.
    if (++m_iUpdateCounter >= 15) {
        PurgeObjectIds();
        m_iUpdateCounter = 0;
    }
    if (m_fNextIdleTime < xTime) {
        PlayIdle();
        ScheduleIdle(xTime);
    }
    return 0;
}

// ------------------------------------------------------------ the effects

bool CShieldController::MakeEffect(EEffect eKind, const Vec3* pHit, TFixp xLife)
{
    // Counts the request before the scene is looked at, so it also counts when nothing can be
    // drawn.
    ++m_aiPlayed[eKind];
    NiAVObject* pOwnerNode = m_pOwner ? m_pOwner->GetNode() : nullptr;
    NiNode* pParent = ::DynamicCast<NiNode>(pOwnerNode);
    TModelData* pModel = g_Data ? g_Data->GetModel(SphereModel()) : nullptr;
    NiNode* pSphere = pModel ? pModel->GetRoot() : nullptr;
    if (!pParent || !pSphere)
        return true;
    // Works on a copy, since the shader, the texture and the transform set below must not change
    // the shared model.
    RefPtr<NiAVObject> spClone(::DynamicCast<NiAVObject>(pSphere->Clone()));
    if (!spClone)
        return true;
    Vec3 kCentre{};
    TFixp xRadius{};
    GetSphere(kCentre, xRadius);
    // The owner's centre in the parent's local space.
    const Transform& kWorld = pParent->GetWorldTransform();
    // A parent scale of zero is taken as 1 to keep the divisions below defined.
    const float fParentScale = kWorld.m_fScale != 0.0f ? kWorld.m_fScale : 1.0f;
    const Point3 kRel = ScenePoint(kCentre) - kWorld.m_Translate;
    Point3 kLocal;
    // The dot products with the columns undo the parent's rotation, and the division undoes its
    // scale.
    for (int c = 0; c < 3; ++c)
        (&kLocal.x)[c] = kWorld.m_Rotate.GetColumn(c).Dot(kRel) / fParentScale;
    spClone->SetTranslate(kLocal);
    // Dividing by the parent's scale cancels what the sphere will inherit: under a parent of scale
    // 2 it gets half the local scale and keeps its size in the world.
    spClone->SetScale(std::fabs(SceneFloat(xRadius) * spClone->GetScale() / (fParentScale * 100.0f)));
    if (pHit) {
        Point3 d = ScenePoint(Vec3Sub(*pHit, kCentre));
        Point3 dl;
        for (int c = 0; c < 3; ++c)
            (&dl.x)[c] = kWorld.m_Rotate.GetColumn(c).Dot(d);
        // A hit exactly at the centre has no direction, and the sphere then keeps the model's
        // rotation.
        if (dl.Unitize() > 0.0f) {
            // The helper axis must not run along the hit direction, or the cross product vanishes.
            // For (1, 0, 0) the y axis is used, giving (0, 0, -1). The third column then points at
            // the hit.
            Point3 kPerp = std::fabs(dl.x) < 0.9f ? Point3(1.0f, 0.0f, 0.0f).Cross(dl) : Point3(0.0f, 1.0f, 0.0f).Cross(dl);
            kPerp.Unitize();
            Matrix3 kRotate;
            kRotate.SetColumns(kPerp, dl.Cross(kPerp), dl);
            spClone->SetRotate(kRotate);
        }
    }
    NiTexture* pTexture = m_spTexture;
    // The configured texture comes first, then the model's own, and the plain one only when both
    // are missing. It is made once and kept for later effects.
    if (!pTexture && !SphereBaseTexture(spClone)) {
        if (!m_spPlainTexture)
            m_spPlainTexture = MakePlainTexture();
        pTexture = m_spPlainTexture;
    }
    ApplyShader(spClone, kShaders[eKind], pTexture);
    pParent->AttachChild(spClone);
    // Comes after the attaching, so that the world transforms take in the parent.
    spClone->Update(SceneFloat(MapTime()));
    m_vecEffects.push_back(TEffect{spClone, MapTime() + xLife, eKind});
    return true;
}

void CShieldController::ExpireEffects(TFixp xTime)
{
    for (size_t i = 0; i < m_vecEffects.size();) {
        if (m_vecEffects[i].m_fExpire > xTime) {
            ++i;
            continue;
        }
        // The copy holds a reference to the node, which has to last until it is detached. After
        // the erase the next effect sits at the same index, so i does not move.
        TEffect kEffect = m_vecEffects[i];
        m_vecEffects.erase(m_vecEffects.begin() + static_cast<long>(i));
        if (NiNode* pParent = kEffect.m_spNode ? kEffect.m_spNode->GetParent() : nullptr)
            pParent->DetachChild(kEffect.m_spNode);
        if (kEffect.m_eKind == EFFECT_ON_HIT)
            OnHitEffectRemoved();
    }
}

void CShieldController::DiscardEffects()
{
    // Marks each effect as long over, then expires them in the usual way, so nodes are detached
    // and live hits counted down as always. The first value must compare below the second.
    for (TEffect& kEffect : m_vecEffects)
        kEffect.m_fExpire = FixpFromBits(0xFF7FFFFFu);
    ExpireEffects(FixpFromBits(0x7F7FFFFFu));
}

bool CShieldController::PlayOnHit(const Vec3& kPoint)
{
    // The sound comes before the limit and the visibility test, so a hit is heard even when it is
    // not drawn.
    PlayVarSound(kSounds[EFFECT_ON_HIT]);
    if (m_iLiveHitEffects >= GetMaxEffects() || !OwnerDrawn())
        return false;
    MakeEffect(EFFECT_ON_HIT, &kPoint, m_fHitExpire);
    ++m_iLiveHitEffects;
    return true;
}

bool CShieldController::PlayAppear()
{
    // The other three effects ask OwnerDrawn; this one is made whether the owner is drawn or not.
    PlayVarSound(kSounds[EFFECT_APPEAR]);
    if (GetMaxEffects() <= 0)
        return true;
    EnsureRadius();
    TFixp xLife = FixpFromDouble(1.6666666);
    Own().GetFixp(SKey("appear_expire"), xLife);
    return MakeEffect(EFFECT_APPEAR, nullptr, xLife - TickStep());
}

bool CShieldController::PlayIdle()
{
    PlayVarSound(kSounds[EFFECT_IDLE]);
    if (m_bDepleted || GetMaxEffects() <= 0 || !OwnerDrawn())
        return true;
    EnsureRadius();
    TFixp xLife = FixpFromDouble(1.4285715);
    Own().GetFixp(SKey("idle_expire"), xLife);
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    CQRandom* pRandom = pOwner && pOwner->GetMap() ? pOwner->GetMap()->GetRuntimeRandom() : nullptr;
    // The idle effect runs for one to three lives at random: a draw of 5 gives 1 + 2 = 3, so a
    // life of 2 lasts 6 less one step. Without a random source it is one.
    const int n = 1 + static_cast<int>((pRandom ? pRandom->Next() : 0u) % 3u);
    return MakeEffect(EFFECT_IDLE, nullptr, FixpFromInt(n) * xLife - TickStep());
}

bool CShieldController::PlayDisappear()
{
    PlayVarSound(kSounds[EFFECT_DISAPPEAR]);
    // no_disappear_effect suppresses only the picture; the sound has already been played.
    if (m_bNoDisappearEffect || GetMaxEffects() <= 0 || !OwnerDrawn())
        return false;
    EnsureRadius();
    TFixp xLife = FixpFromDouble(1.6666666);
    Own().GetFixp(SKey("disappear_expire"), xLife);
    return MakeEffect(EFFECT_DISAPPEAR, nullptr, xLife - TickStep());
}

// ------------------------------------------------------------ CLZShield

bool CLZShield::CanAbsorb(TDamageInfo* pDamage)
{
    // Tested here although the base does it too, because the attacker is read from the record
    // before the base is asked.
    if (!pDamage || !(pDamage->m_fAmount > TFixp{}))
        return false;
    CQSID sidOwn;
    if (Own().GetSID(SKey("lzweapon"), sidOwn, true) && !sidOwn.IsNull())
        if (Actor* pAttacker = pDamage->GetAttacker()) {
            CQSID sidTheirs;
            // An attacker whose lzweapon equals the shield's own gets through it. If either side
            // has none, the usual rules decide.
            if (pAttacker->GetSID(SKey("lzweapon"), sidTheirs, true) && sidTheirs == sidOwn)
                return false;
        }
    return CShieldController::CanAbsorb(pDamage);
}

// ------------------------------------------------------------ CLZShieldAura

CLZShieldAura::CLZShieldAura()
{
    m_sidId = AuraId();
}

bool CLZShieldAura::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    (void)pParams;
    // The settings come from the game data and not from the caller's block. Without the section or
    // its aura entry the attach fails.
    m_spEntry = g_Data ? g_Data->GetSection(SKey("RizUzoviv")) : CQVarObjectPtr();
    CQVarObjectPtr spAura = m_spEntry ? m_spEntry->GetChild(AuraId(), false) : CQVarObjectPtr();
    if (!spAura)
        return false;
    return CAuraController::Attach(pOwner, spAura.Get());
}

void CLZShieldAura::SetKind(const CQSID& sidKind)
{
    // The same kind again changes nothing, so the aura is not restarted.
    if (sidKind == m_sidKind)
        return;
    m_spShieldParams = CQVarObjectPtr();
    if (!sidKind.IsNull() && m_spEntry)
        m_spShieldParams = m_spEntry->GetChild(sidKind, false);
    // A kind that the entry does not have is stored as null, and the aura then stays off.
    m_sidKind = m_spShieldParams ? sidKind : CQSID();
    // Switched off before it is switched on again, so that the aura starts afresh with the new
    // kind. The kind and its block are set by then, as OnTargetEnter reads both.
    SetActive(false);
    if (m_spShieldParams)
        SetActive(true);
}

void CLZShieldAura::OnTargetEnter(CMapObject& kObject, const CQSID& /*sidName*/)
{
    if (!m_spShieldParams)
        return;
    CLZShield* pKept = nullptr;
    for (CShieldController* pShield : ShieldsOf(kObject))
        if (CLZShield* pLZ = CLZShield::DynamicCast(pShield)) {
            if (pLZ->GetId() == m_sidKind) {
                pKept = pLZ;
            } else {
                // Shields of other kinds are switched off, not removed, so they can be found and
                // used again when their kind returns.
                pLZ->SetActive(false);
            }
        }
    if (!pKept) {
        pKept = new CLZShield;
        pKept->SetId(m_sidKind);
        if (!pKept->Attach(&kObject, m_spShieldParams.Get())) {
            if (!pKept->GetOwner()) {
                // A shield that no owner took over would be lost; taking and dropping one
                // reference frees it. With an owner set it is left to that owner.
                pKept->AddRef();
                pKept->Release();
            }
            return;
        }
    }
    pKept->SetActive(true);
}

void CLZShieldAura::OnTargetLeave(CMapObject& kObject, const CQSID& /*sidName*/)
{
    // Switches off this kind of shield whatever its id, so one left from an earlier kind goes off
    // too.
    for (CShieldController* pShield : ShieldsOf(kObject))
        if (CLZShield* pLZ = CLZShield::DynamicCast(pShield))
            pLZ->SetActive(false);
}

bool SetLZShieldAura(CWorldObject* pObject, const CQSID& sidKind)
{
    if (!pObject)
        return false;
    CLZShieldAura* pAura = CLZShieldAura::DynamicCast(pObject->FindController(&CLZShieldAura::s_ClassRecord));
    if (!pAura) {
        // Switching off an aura that does not exist creates none and reports false.
        if (sidKind.IsNull())
            return false;
        pAura = new CLZShieldAura;
        if (!pAura->Attach(pObject, nullptr)) {
            pAura->AddRef();
            pAura->Release();
            return false;
        }
    }
    pAura->SetKind(sidKind);
    // True means that the aura is there, not that the kind was found in the data.
    return true;
}

// ------------------------------------------------------------ lookups

std::vector<CShieldController*> ShieldsOf(CWorldObject& kObject)
{
    // Returns a list of its own, so callers may attach or switch controllers while walking it. The
    // pointers carry no references, so the list is for use at once and not for keeping.
    std::vector<CShieldController*> vecShields;
    for (const auto& kEntry : kObject.GetControllers())
        if (!kEntry.m_bRemoved)
            if (CShieldController* pShield = CShieldController::DynamicCast(kEntry.m_pController))
                vecShields.push_back(pShield);
    return vecShields;
}

void IActorWorld::ApplyShields(Actor& kActor, TDamageInfo& kDamage)
{
    // Each active shield adds its share to the same record. One that already acted on it in flight
    // is turned down by CanAbsorb.
    for (CShieldController* pShield : ShieldsOf(kActor))
        if (pShield->IsActive() && pShield->CanAbsorb(&kDamage))
            pShield->AbsorbDamage(&kDamage);
}

void IActorWorld::DetachShields(Actor& kActor)
{
    // The shields stay in the actor's list but lose their owner, and their sounds and effects then
    // do nothing.
    for (CShieldController* pShield : ShieldsOf(kActor))
        pShield->SetOwner(nullptr);
}

bool CProjectile::PassShields(CWorldObject* pTarget, const Vec3& kFrom, const Vec3& kTo)
{
    if (!pTarget)
        return true;
    // Stops at the first shield that absorbs the shot in full. Shields asked before it have
    // already put their share on the record.
    for (CShieldController* pShield : ShieldsOf(*pTarget))
        if (!pShield->InterceptSegment(this, kFrom, kTo))
            return false;
    return true;
}

// ShieldsOf casts by these class records, so a new kind of shield must be registered under
// CShieldController to be found.
QCLASS_REGISTER(CShieldController, CWorldObject::CController)
QCLASS_REGISTER(CLZShield, CShieldController)
QCLASS_REGISTER(CLZShieldAura, CAuraController)
