/*
 * Starts, rewinds, times and stops reactions as controllers attached to world objects, reached
 * through the IReactions instance installed during static initialisation. CreateReact looks up the
 * definition, then either rewinds a playing controller or hands the definition to Begin; from then
 * on UpdatePhase2 advances the animation, tints, and reports when the controller can be detached.
 * The sign of m_xStartTime and the flag m_bColorize together decide whether the owner's colours
 * must be put back before a controller leaves or begins anew.
 */
#include "Src/Game/Presentation/ReactController.h"

#include <bit>

#include "Src/Common/Animation/CCompositeAnim.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
CQSID ReactKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// An object that is no map object, or is on no map, gives time 0. That still counts as a start
// time, since only negative values mean "not started".
TFixp MapTime(CWorldObject* pObject)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    BaseMap* pMap = pMapObject ? pMapObject->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// Entries marked removed are passed over, so a reaction already on its way out is not reused and
// CreateReact makes a new controller instead.
CReactController* FindReact(CWorldObject& kObject, const CQSID& sidId)
{
    for (const CWorldObject::TControllerEntry& kEntry : kObject.GetControllers())
        if (!kEntry.m_bRemoved)
            if (CReactController* pReact = CReactController::DynamicCast(kEntry.m_pController))
                if (pReact->GetReactId() == sidId)
                    return pReact;
    return nullptr;
}
}  // namespace

// -1 stands for "never begun"; SetOwner, Begin and UpdatePhase2 test the sign.
CReactController::CReactController() : m_xStartTime(FixpFromInt(-1))
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2 | 0x2u;
}

CReactController::~CReactController()
{
    if (m_pAnimation) {
        if (m_pAnimation->IsPlaying())
            m_pAnimation->Stop();
        delete m_pAnimation;
    }
}

void CReactController::SetOwner(CWorldObject* pOwner)
{
    // Restore works through m_pOwner, so it runs before the base call changes the owner. A
    // reaction whose flag was cleared by another leaves the colours alone, as the other one's tint
    // now holds them.
    if (!pOwner && m_pOwner && !(m_xStartTime < TFixp{}) && m_bColorize)
        Restore();
    CController::SetOwner(pOwner);
}

TFixp CReactController::GetDuration()
{
    static const CQSID s_sidDuration = ReactKey("duration");
    TFixp xValue{};
    // Success of the lookup decides, not the value: a stored duration of 0 still hides the
    // definition's and the animation's.
    if (m_spParams && m_spParams->GetFixp(s_sidDuration, xValue))
        return xValue;
    if (m_spDefinition && m_spDefinition->GetFixp(s_sidDuration, xValue))
        return xValue;
    if (m_pAnimation)
        return m_pAnimation->GetLength();
    return TFixp{};
}

void CReactController::SetDuration(TFixp xSeconds)
{
    SetVar(ReactKey("duration"), fixp(xSeconds));
}

bool CReactController::IsAnimationPlaying() const
{
    return m_pAnimation && m_pAnimation->IsPlaying();
}

void CReactController::RecomputeColorize()
{
    m_bColorize = m_spDefinition && m_spDefinition->GetChild(ReactKey("colorize"), false);
    if (!m_bColorize || !m_pOwner)
        return;
    // Clearing the flag is enough to silence the others: Tint returns early without it, and they
    // no longer restore colours over this reaction's tint.
    for (const CWorldObject::TControllerEntry& kEntry : m_pOwner->GetControllers())
        if (CReactController* pOther = CReactController::DynamicCast(kEntry.m_pController))
            if (pOther != this)
                pOther->ClearColorize();
}

// Definition, animation and duration stay; only the clock goes back. Recomputing the flag makes
// this the tinting reaction again if another had taken over meanwhile.
void CReactController::RestartAnimation(TFixp xNow)
{
    if (m_pAnimation)
        m_pAnimation->Restart();
    m_xStartTime = xNow;
    RecomputeColorize();
}

void CReactController::Begin(CQVarObject* pDefinition, const CQSID& sidId, TFixp xDuration)
{
    const TFixp xNow = MapTime(m_pOwner);
    // Uses the flag of the previous run, so it must come before RecomputeColorize judges the new
    // definition.
    if (!(m_xStartTime < TFixp{}) && m_bColorize)
        Restore();
    if (xDuration > TFixp{})
        SetDuration(xDuration);
    m_spDefinition = CQVarObjectPtr(pDefinition);
    if (m_pAnimation) {
        if (m_pAnimation->IsPlaying())
            m_pAnimation->Stop();
        delete m_pAnimation;
        m_pAnimation = nullptr;
    }
    // GetDuration must see the new definition and no old animation, hence the assignments above;
    // otherwise the previous animation's length could be passed on.
    m_pAnimation = new CCompositeAnim(pDefinition, sidId, GetDuration());
    m_pAnimation->Start(m_pOwner, xNow, false);
    m_sidReact = sidId;
    m_xStartTime = xNow;
    RecomputeColorize();
}

// With duration 10, fade-in 2 and fade-out 4, elapsed 1 gives 0.5, elapsed 5 gives 1 and elapsed 8
// gives 2 / 4 = 0.5. The fade-in is tested first and wins where both overlap. For elapsed within
// 0..duration a zero fade is never divided by.
TFixp CReactController::TintWeight(TFixp xElapsed, TFixp xDuration, TFixp xFadeIn, TFixp xFadeOut)
{
    if (xElapsed < xFadeIn)
        return xElapsed / xFadeIn;
    const TFixp xRest = xDuration - xElapsed;
    if (xFadeOut > xRest)
        return xRest / xFadeOut;
    return FixpFromInt(1);
}

int CReactController::UpdatePhase2(float fTime)
{
    // The argument's bit pattern is taken over as the TFixp unchanged; no numeric conversion takes
    // place.
    const TFixp xTime = FixpFromBits(std::bit_cast<uint32_t>(fTime));
    if (m_pAnimation) {
        m_pAnimation->Update(xTime);
        // A playing animation keeps the reaction alive even past its duration. Once stopped, a
        // zero duration ends it at once, otherwise the time must be strictly later: started at 20
        // with duration 3, it is still busy at 23. Finishing returns before Tint, so the last
        // update writes no new tint.
        if (!m_pAnimation->IsPlaying()) {
            const TFixp xDuration = GetDuration();
            if (xDuration == TFixp{})
                return RESULT_DETACH_TOO;
            if (!(m_xStartTime < TFixp{}) && xTime > m_xStartTime + xDuration)
                return RESULT_DETACH_TOO;
        }
    }
    Tint(xTime);
    return RESULT_BUSY;
}

namespace
{
// Reactions played by react controllers of the objects.
class CControllerReactions : public IReactions
{
public:
    CReactController* CreateReact(CWorldObject* pObject, const CQSID& sidId, TFixp xDuration, bool bRenew) override
    {
        if (!pObject)
            return nullptr;
        CQVarObjectPtr spReacts = pObject->GetDefinitionVars()
                                      ? pObject->GetDefinitionVars()->GetChild(ReactKey("reacts"), false)
                                      : CQVarObjectPtr();
        CQVarObjectPtr spDefinition = spReacts ? spReacts->GetChild(sidId, false) : CQVarObjectPtr();
        if (!spDefinition)
            return nullptr;
        CReactController* pReact = FindReact(*pObject, sidId);
        const TFixp xNow = MapTime(pObject);
        // Only a playing reaction without bRenew is rewound, and xDuration is not used then. A
        // stopped or renewed one goes through Begin, which builds a new animation from the
        // definition.
        if (pReact && pReact->IsAnimationPlaying() && !bRenew) {
            pReact->RestartAnimation(xNow);
            return pReact;
        }
        if (!pReact) {
            pReact = CReactController::DynamicCast(pObject->CreateController(&CReactController::s_ClassRecord));
            if (!pReact)
                return nullptr;
        }
        pReact->Begin(spDefinition.Get(), sidId, xDuration);
        return pReact;
    }

    void StopReact(CWorldObject* pObject, const CQSID& sidId) override
    {
        if (!pObject)
            return;
        if (CReactController* pReact = FindReact(*pObject, sidId)) {
            // The extra reference keeps the controller alive until SetOwner has returned, even if
            // the owner's reference is dropped during the call.
            pReact->AddRef();
            pReact->SetOwner(nullptr);
            pReact->Release();
        }
    }
};

CControllerReactions s_Reactions;
// The comma expression exists for its side effect: initialising the constant installs s_Reactions,
// which is defined above it and so is constructed first.
const bool s_bReactionsInstalled = (IReactions::SetCurrent(&s_Reactions), true);
}  // namespace

QCLASS_REGISTER(CReactController, CWorldObject::CController)
