/*
 * Plays a list of animation records in turn as if it were one. Play starts or stops the current
 * record and keeps FLAG_PLAYING; Update waits until the entry's repeats have used up their time
 * since m_xStart, then moves on through Advance. m_xLength caches the total and is unset when the
 * entries, their records or the speed change through the chain, so that GetLength adds it up anew.
 */
#include "Src/Common/Animation/CGBChain.h"

#include "Src/Common/World/WorldObject.h"

void CGBChain::AppendEntry(CAnimation* pAnim, const CQSID& sidId)
{
    // Merging looks at the last entry alone: A, A, B, A becomes 2 of A, 1 of B and 1 of A.
    if (!m_aEntries.empty() && m_aEntries.back().m_pAnim == pAnim && m_aEntries.back().m_sidId == sidId)
        ++m_aEntries.back().m_iCount;
    else
        m_aEntries.push_back(TEntry{1, sidId, pAnim});
    m_xLength = AnimTimeUnset();
}

void CGBChain::Clear()
{
    m_aEntries.clear();
    m_uCurrent = 0;
    m_xLength = AnimTimeUnset();
}

bool CGBChain::Resolve(CWorldObject* pObject)
{
    m_xLength = AnimTimeUnset();
    bool bAll = true;
    for (TEntry& entry : m_aEntries) {
        // An entry without an id keeps the record it was appended with. A miss does not end the
        // loop, so later entries are still looked up; an empty chain gives true.
        if (entry.m_sidId.IsNull())
            continue;
        entry.m_pAnim = pObject ? pObject->FindAnim(entry.m_sidId, true) : nullptr;
        bAll = bAll && entry.m_pAnim;
    }
    return bAll;
}

TFixp CGBChain::GetLength()
{
    if (IsAnimTimeUnset(m_xLength)) {
        TFixp xSum = g_fixpZero;
        // 2 repeats of 1.5 and 1 repeat of 2 give 5; entries without a record add nothing.
        for (TEntry& entry : m_aEntries)
            if (entry.m_pAnim)
                xSum += FixpFromInt(entry.m_iCount) * entry.m_pAnim->GetLength();
        m_xLength = xSum;
    }
    return m_xLength;
}

bool CGBChain::Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend)
{
    if (bStart)
        OnStarted(xTime);
    else
        OnStopped(xTime);
    const bool bWasPlaying = IsPlaying();
    if (bReset)
        Reset(xTime);
    if (bStart) {
        // A chain that already plays leaves its current record alone, unless bReset asks for a
        // start from the first entry.
        if (bReset || !bWasPlaying) {
            CAnimation* pCurrent = GetCurrentAnim();
            if (!pCurrent || !pCurrent->Play(xTime, true, bReset, xBlend))
                return false;
            m_uFlags |= FLAG_PLAYING;
        }
        return true;
    }
    if (bWasPlaying) {
        if (CAnimation* pCurrent = GetCurrentAnim())
            pCurrent->Play(xTime, false, false, xBlend);
        m_uFlags &= ~FLAG_PLAYING;
    }
    return true;
}

void CGBChain::Update(TFixp xTime)
{
    if (IsAnimTimeUnset(m_xStart) || m_xStart < g_fixpZero)
        m_xStart = xTime;
    TEntry* pEntry = GetCurrentEntry();
    if (!pEntry || !pEntry->m_pAnim || pEntry->m_iCount <= 0)
        return;
    // An entry of 3 repeats of 2 that began at 10 ends at 16. The next entry's time begins at
    // xTime, so time past the end is not carried over.
    const TFixp xEnd = m_xStart + FixpFromInt(pEntry->m_iCount) * pEntry->m_pAnim->GetLength();
    if (xTime >= xEnd) {
        m_xStart = xTime;
        Advance(xTime);
        if (CAnimation* pNext = GetCurrentAnim())
            pNext->Update(xTime);
        return;
    }
    pEntry->m_pAnim->Update(xTime);
}

bool CGBChain::Advance(TFixp)
{
    if (m_aEntries.empty())
        return false;
    if (m_uCurrent + 1 < m_aEntries.size()) {
        ++m_uCurrent;
        return true;
    }
    if (IsLooping()) {
        m_uCurrent = 0;
        return true;
    }
    m_uCurrent = m_aEntries.size() - 1;
    return false;
}

void CGBChain::Reset(TFixp xTime)
{
    m_xStart = xTime;
    m_uCurrent = 0;
    if (CAnimation* pFirst = GetCurrentAnim())
        pFirst->Reset(xTime);
}

CQSID CGBChain::GetId() const
{
    return m_uCurrent < m_aEntries.size() ? m_aEntries[m_uCurrent].m_sidId : CQSID();
}

void CGBChain::SetLooping(bool bOn)
{
    if (bOn)
        m_uFlags |= FLAG_LOOPING;
    else
        m_uFlags &= ~FLAG_LOOPING;
}

void CGBChain::SetSpeed(TFixp xSpeed)
{
    m_xSpeed = xSpeed;
    for (TEntry& entry : m_aEntries)
        if (entry.m_pAnim)
            entry.m_pAnim->SetSpeed(xSpeed);
    m_xLength = AnimTimeUnset();
}

TFixp CGBChain::GetTextKeyTime(const char* pszKey, TFixp xAfter)
{
    TFixp xOffset = g_fixpZero;
    for (TEntry& entry : m_aEntries) {
        if (!entry.m_pAnim)
            continue;
        const TFixp xLength = entry.m_pAnim->GetLength();
        // xAfter is kept relative to the entry, and xOffset is the entry's start. With entries of
        // one repeat, lengths 2 and 3 and xAfter 2.5, the first is passed over and the second is
        // searched after 0.5; a key at 1 there gives 3.
        if (xLength > xAfter) {
            const TFixp t = entry.m_pAnim->GetTextKeyTime(pszKey, xAfter);
            if (!IsAnimTimeUnset(t))
                return xOffset + t;
        }
        xOffset += xLength;
        xAfter -= xLength;
    }
    return AnimTimeUnset();
}

CGBSequence* CGBChain::GetSequence()
{
    CAnimation* pCurrent = GetCurrentAnim();
    return pCurrent ? pCurrent->GetSequence() : nullptr;
}

CGBChain::TEntry* CGBChain::GetCurrentEntry()
{
    // The pointer goes into the vector, so AppendEntry or Clear can make it invalid.
    return m_uCurrent < m_aEntries.size() ? &m_aEntries[m_uCurrent] : nullptr;
}

CAnimation* CGBChain::GetCurrentAnim()
{
    TEntry* pEntry = GetCurrentEntry();
    return pEntry ? pEntry->m_pAnim : nullptr;
}

void CGBChain::LoopCurrent()
{
    if (CAnimation* pCurrent = GetCurrentAnim())
        pCurrent->SetLooping(true);
}

void CGBChain::OnStarted(TFixp xTime)
{
    m_xStart = xTime;
    NotifyOwner(true);
}

QCLASS_REGISTER(CGBChain, CAnimation)
