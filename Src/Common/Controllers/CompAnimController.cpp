// The two animation-player controllers and their shared phase-2 rule.
#include "Src/Common/Controllers/CompAnimController.h"

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CCompositeAnim.h"
#include "Src/Common/Animation/CSpellCast.h"

void CCompAnimController::DestroyAnimation(CAnimation*& rpAnimation)
{
    if (!rpAnimation)
        return;
    // The two records stop their owner's presentation themselves; any
    // other record stops through its play.
    if (CCompositeAnim* pComposite = CCompositeAnim::DynamicCast(rpAnimation))
        pComposite->Stop();
    else if (CSpellCast* pCast = CSpellCast::DynamicCast(rpAnimation))
        pCast->Stop();
    else
        rpAnimation->Play(AnimationLogicTime(), false, false, g_fixpZero);
    // rpAnimation refers to the caller's own pointer, so clearing it after the delete leaves no
    // dangling value behind in m_pAnimation.
    delete rpAnimation;
    rpAnimation = nullptr;
}

CCompAnimController::~CCompAnimController()
{
    DestroyAnimation(m_pAnimation);
}

int CCompAnimController::UpdatePhase2(float fTime)
{
    if (!m_pAnimation)
        return RESULT_DETACH_TOO;
    m_pAnimation->Update(AnimFromFloat(fTime));
    // The member is read again because it may have been cleared during the update; a null then
    // counts as ended and is not dereferenced.
    return m_pAnimation && m_pAnimation->IsPlaying() ? RESULT_NONE : RESULT_DETACH_TOO;
}

void CCompAnimController::SetAnimation(CAnimation* pAnimation)
{
    // Handing in the animation already held must change nothing: without this test it would be
    // deleted and its dangling pointer stored again. Null is accepted and just drops the held one.
    if (pAnimation == m_pAnimation)
        return;
    DestroyAnimation(m_pAnimation);
    m_pAnimation = pAnimation;
}

QCLASS_REGISTER(CCompAnimController, CWorldObject::CController)
QCLASS_REGISTER_RECORD_BASE(CSpellCastController, CCompAnimController, CWorldObject::CController)
