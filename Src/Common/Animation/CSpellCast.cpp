/*
 * Plays a cast as two composite animations on one time line, prepare from m_xStart and finish from
 * the end of prepare. Start begins the first phase there is, Update switches to the finish and
 * ends the cast when both lengths have passed, and Stop halts both phases. m_xStart doubles as the
 * running flag, so a cast runs from a successful Start until Stop. The phase change and the end
 * happen inside Update, so it has to be called with the advancing time.
 */
#include "Src/Common/Animation/CSpellCast.h"

#include <cstring>

#include "Src/Common/Animation/CCompositeAnim.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

// A phase whose child is missing stays null, and the other methods count it as zero length. With
// both null, Start fails.
CSpellCast::CSpellCast(CQVarObject* pSpell)
{
    static const CQSID s_sidPrepare("prepare", true);
    static const CQSID s_sidFinish("finish", true);
    if (!pSpell)
        return;
    if (CQVarObjectPtr spPrepare = pSpell->GetChild(s_sidPrepare, false))
        m_pPrepare = new CCompositeAnim(spPrepare.Get(), CQSID(), g_fixpZero);
    if (CQVarObjectPtr spFinish = pSpell->GetChild(s_sidFinish, false))
        m_pFinish = new CCompositeAnim(spFinish.Get(), CQSID(), g_fixpZero);
}

CSpellCast::~CSpellCast()
{
    delete m_pPrepare;
    delete m_pFinish;
}

bool CSpellCast::Start(CWorldObject* pObject, TFixp xTime)
{
    if (NetLogEnabled())
        LogPrintf("NET", "CSpellCast::Start1 %s\r\n", FixpToText(xTime).GetText());
    if (!pObject || IsRunning())
        return false;
    if (m_pPrepare) {
        // A failure here returns before m_xStart and m_pOwner are set, so the cast still counts as
        // stopped.
        if (!m_pPrepare->Start(pObject, xTime, true))
            return false;
        // The finish starts later, from Update; here it is just resolved against the object.
        if (m_pFinish)
            m_pFinish->Resolve(pObject);
    } else if (!m_pFinish || !m_pFinish->Start(pObject, xTime, true)) {
        return false;
    }
    m_pOwner = pObject;
    m_xStart = xTime;
    if (NetLogEnabled())
        LogPrintf("NET", "CSpellCast::Start %s\r\n", FixpToText(xTime).GetText());
    return true;
}

void CSpellCast::Update(TFixp xTime)
{
    if (!IsRunning())
        return;
    // With a start at 10, a prepare of 2 and a finish of 3, t1 is 12 and t2 is 15. Without a
    // prepare, t1 is the start itself.
    const TFixp t1 = m_xStart + (m_pPrepare ? m_pPrepare->GetLength() : g_fixpZero);
    if (xTime < t1)
        return;
    if (m_pPrepare && m_pPrepare->IsPlaying())
        m_pPrepare->Stop();
    // The finish starts as of t1, not xTime, so a late update does not shift it: an update at 12.3
    // still starts it at 12. If it cannot start, the whole cast ends.
    if (m_pFinish && !m_pFinish->IsPlaying() && !m_pFinish->Start(m_pOwner, t1, true)) {
        if (NetLogEnabled())
            LogPrintf("NET", "CSpellCast::Update::Stop\r\n");
        Stop();
        return;
    }
    const TFixp t2 = t1 + (m_pFinish ? m_pFinish->GetLength() : g_fixpZero);
    if (xTime >= t2) {
        if (NetLogEnabled())
            LogPrintf("NET", "CSpellCast::Update::Stop2, %s, %s\r\n", FixpToText(xTime).GetText(),
                      FixpToText(t2).GetText());
        Stop();
    }
}

void CSpellCast::Stop()
{
    if (!IsRunning())
        return;
    if (m_pPrepare)
        m_pPrepare->Stop();
    if (m_pFinish)
        m_pFinish->Stop();
    // Unsetting the start makes IsRunning false, so a second Stop returns at the top.
    m_xStart = AnimTimeUnset();
    m_pOwner = nullptr;
    if (NetLogEnabled())
        LogPrintf("NET", "CSpellCast::Stop\r\n");
}

bool CSpellCast::PlayOn(CWorldObject* pObject, bool bStart)
{
    const TFixp xTime = AnimationLogicTime();
    if (bStart) {
        OnStarted(xTime);
        return IsRunning() ? false : Start(pObject, xTime);
    }
    OnStopped(xTime);
    Stop();
    return true;
}

// Asks the phases for their duration on the given object, while GetLength adds the lengths they
// report without one.
TFixp CSpellCast::CalcLength(CWorldObject* pObject)
{
    TFixp xLength = g_fixpZero;
    if (m_pPrepare)
        xLength += m_pPrepare->GetDuration(pObject);
    if (m_pFinish)
        xLength += m_pFinish->GetDuration(pObject);
    if (NetLogEnabled())
        LogPrintf("NET", "CSpellCast::CalcLength(%s)\r\n", FixpToText(xLength).GetText());
    return xLength;
}

TFixp CSpellCast::GetLength()
{
    return (m_pPrepare ? m_pPrepare->GetLength() : g_fixpZero) + (m_pFinish ? m_pFinish->GetLength() : g_fixpZero);
}

CQSID CSpellCast::GetId() const
{
    if (!IsRunning())
        return CQSID();
    if (m_pPrepare && m_pPrepare->IsPlaying())
        return m_pPrepare->GetId();
    if (m_pFinish && m_pFinish->IsPlaying())
        return m_pFinish->GetId();
    return CQSID();
}

bool CSpellCast::Play(TFixp xTime, bool bStart, bool bReset, TFixp)
{
    return PlayNotice(xTime, bStart, bReset);
}

void CSpellCast::SetSpeed(TFixp xSpeed)
{
    m_xSpeed = xSpeed;
    if (m_pPrepare)
        m_pPrepare->SetSpeed(xSpeed);
    if (m_pFinish)
        m_pFinish->SetSpeed(xSpeed);
}

// Times count from the start of the cast. With a prepare of 2, a search after 2.2 looks in the
// finish after 0.2, and a key found there at 0.5 is returned as 2.5. A negative xAfter is passed
// on unshifted.
TFixp CSpellCast::GetTextKeyTime(const char* pszKey, TFixp xAfter)
{
    if (m_pPrepare) {
        const TFixp t = m_pPrepare->GetTextKeyTime(pszKey, xAfter);
        if (t >= g_fixpZero)
            return t;
    }
    const TFixp xPrepare = m_pPrepare ? m_pPrepare->GetLength() : g_fixpZero;
    if (xAfter >= g_fixpZero)
        xAfter -= xPrepare;
    if (!m_pFinish)
        return AnimTimeUnset();
    TFixp t = m_pFinish->GetTextKeyTime(pszKey, xAfter);
    if (IsAnimTimeUnset(t)) {
        // "action" is the one key with a fallback: when neither phase has it, the start of the
        // finish is returned.
        if (!pszKey || std::strcmp(pszKey, "action") != 0)
            return AnimTimeUnset();
        t = g_fixpZero;
    }
    return xPrepare + t;
}

CGBSequence* CSpellCast::GetSequence()
{
    if (!IsRunning())
        return nullptr;
    // The finish goes first; otherwise the prepare's sequence is returned whether or not it is
    // playing.
    if (m_pFinish && m_pFinish->IsPlaying())
        return m_pFinish->GetSequence();
    return m_pPrepare ? m_pPrepare->GetSequence() : nullptr;
}

QCLASS_REGISTER(CSpellCast, CAnimation)
