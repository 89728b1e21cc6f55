/*
 * Guards an inner record with the flag m_bDone: AppendTo passes the chain on once, and
 * OnParentPlay with a stop clears the flag so that the next play contributes again. With an id,
 * Resolve looks the inner record up anew on each call; without one, the record given to Init is
 * owned.
 */
#include "Src/Common/Animation/CAnimOnce.h"

#include "Src/Common/World/WorldObject.h"

CAnimOnce::~CAnimOnce()
{
    // A record found by id belongs to someone else and must not be deleted here.
    if (m_sidInner.IsNull())
        delete m_pInner;
}

void CAnimOnce::Init(const CQSID& sidInner, CAnimation* pInner)
{
    m_sidInner = sidInner;
    if (pInner)
        m_pInner = pInner;
}

bool CAnimOnce::Resolve(CWorldObject* pObject)
{
    if (!m_sidInner.IsNull())
        m_pInner = pObject ? pObject->FindAnim(m_sidInner, true) : nullptr;
    return m_pInner && m_pInner->Resolve(pObject);
}

void CAnimOnce::OnParentPlay(bool bStarted, TFixp xTime, CAnimation*)
{
    if (!bStarted)
        m_bDone = false;
    if (m_pInner)
        m_pInner->OnParentPlay(bStarted, xTime, this);
}

void CAnimOnce::AppendTo(CGBChain& kChain, uint32_t& uSeed)
{
    // Without an inner record the flag stays clear, so a later successful Resolve can still
    // contribute.
    if (m_bDone || !m_pInner)
        return;
    m_pInner->AppendTo(kChain, uSeed);
    m_bDone = true;
}

TFixp CAnimOnce::GetSpeed()
{
    return m_pInner ? m_pInner->GetSpeed() : g_fixpOne;
}

void CAnimOnce::SetSpeed(TFixp xSpeed)
{
    if (m_pInner)
        m_pInner->SetSpeed(xSpeed);
}

CGBSequence* CAnimOnce::GetSequence()
{
    return m_pInner ? m_pInner->GetSequence() : nullptr;
}

QCLASS_REGISTER(CAnimOnce, CAnimation)
