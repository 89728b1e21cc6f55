/*
 * Holds a boolean with a history of when it was evaluated, true, false and changed, and links
 * conditions into a tree. Create and Load both end in Parse, which settles kind, name and
 * parameters. After that Update asks Evaluate for a value when one is due, while SetValue and
 * RestoreState write the same state directly. Parents own their sub-conditions through the slots,
 * and each sub-condition points back to its parent. OnValueChanged has to run before m_bValue is
 * overwritten.
 */
#include "Src/Common/Controllers/CCondition.h"

#include <cctype>
#include <string>

#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
// Game times start at 0, so a negative time can mark "not yet"; Update relies on this sign.
const TFixp NEVER = FixpFromInt(-1);

// The id is made on first use, so it does not depend on the order in which static objects are set
// up.
const CQSID& NameKey()
{
    static const CQSID s_sid("name", true);
    return s_sid;
}
const CQSID& TypeKey()
{
    static const CQSID s_sid("type", true);
    return s_sid;
}
const CQSID& ActorKey()
{
    static const CQSID s_sid("actor", true);
    return s_sid;
}

// The first identifier of a condition's text, as a string id: a kind's name
// (a fixed list) is interned, any other word only found.
CQSID FirstWord(const char* pszText)
{
    const char* p = pszText;
    // Leading signs are skipped, so "!(flag_a" gives "flag_a". The cast is needed because isalnum
    // is undefined for negative char values.
    while (*p && !(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
        ++p;
    const char* pBegin = p;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
        ++p;
    if (p == pBegin)
        return CQSID();
    const std::string strWord(pBegin, p);
    return CQSID(strWord.c_str(), CCondition::IndexOfKindText(strWord.c_str()) != CCondition::KIND_NONE);
}
} // namespace

void CCondition::CopyEntries(CQVarObject& kSource, CQVarObject& kTarget)
{
    CQVarIterator* pChain = nullptr;
    kSource.CreateIterator(pChain);
    while (pChain)
    {
        if (const CQVariant* pValue = pChain->GetVarPtr())
            kTarget.SetVar(pChain->GetName(), *pValue);
        CQVarIterator::NextVisible(pChain);
    }
}

CCondition::CCondition()
    : m_fLastEvaluated(NEVER), m_fLastTrue(NEVER), m_fLastFalse(NEVER), m_fLastChange(NEVER)
{
}

// The parent's slot is not cleared here. A sub-condition must be taken out with DetachSubCondition
// before it is deleted alone, or the parent would delete it again.
CCondition::~CCondition()
{
    for (CCondition*& pSub : m_apSubConditions)
    {
        delete pSub;
        pSub = nullptr;
    }
}

CCondition* CCondition::Create(uint32_t uActor, CQSID sidKind, CQSID sidName, const char* pszText,
                               CQVarList* pParams)
{
    CCondition* pCondition = DynamicCast(CreateObjectByName("condition"));
    if (!pCondition)
        return nullptr;
    if (!pCondition->Parse(uActor, sidKind, sidName, pszText, pParams) && pCondition->m_sidKind.IsNull())
    {
        delete pCondition;
        return nullptr;
    }
    return pCondition;
}

bool CCondition::Load(CQVarObject& vars)
{
    CQVariant* pValue = nullptr;
    // An actor that is already set wins over the stored one.
    if (m_uActor == 0 && (pValue = vars.FindVar(ActorKey())) != nullptr)
    {
        int iActor = 0;
        if (pValue->GetInt(&iActor))
            m_uActor = static_cast<uint32_t>(iActor);
    }
    CQSID sidKind;
    CQSID sidName;
    if ((pValue = vars.FindVar(TypeKey())) != nullptr)
        sidKind = pValue->GetSID(true);
    if ((pValue = vars.FindVar(NameKey())) != nullptr)
        sidName = pValue->GetSID(true);
    // The entries are copied into a fresh list, so the condition does not share its list with the
    // source. The holder frees that list if nothing else keeps it.
    CQVarList* pParams = new CQVarList;
    CQVarObjectPtr spHold(pParams);
    CopyEntries(vars, *pParams);
    return Parse(m_uActor, sidKind, sidName, nullptr, pParams);
}

bool CCondition::Save(CQVarObject& vars)
{
    bool bOk = vars.SetVar(NameKey(), sid(m_sidName));
    // The call stands before "&& bOk" so that later variables are still written after an earlier
    // one has failed.
    bOk = vars.SetVar(TypeKey(), sid(m_sidKind)) && bOk;
    if (m_uActor != 0)
        bOk = vars.SetVar(ActorKey(), int_(static_cast<int32_t>(m_uActor))) && bOk;
    if (CQVarList* pParams = GetParameters())
        CopyEntries(*pParams, vars);
    return bOk;
}

void CCondition::OnValueChanged(TFixp /*fTime*/)
{
    // m_bValue is still the old value here, which is why the two words are the opposite way round.
    if (!m_pParent)
        DebugPrintf("Condition %s changed value to %s\n", m_sidName.GetText().GetText(), m_bValue ? "false" : "true");
}

bool CCondition::Parse(uint32_t uActor, CQSID sidKind, CQSID sidName, const char* pszText, CQVarList* pParams)
{
    // A null list is replaced by an empty one, so GetParameters is not null after a parse.
    CQVarObjectPtr spParams(pParams ? pParams : new CQVarList);
    m_uActor = uActor;
    m_spParameters = spParams;
    MarkChanged();

    if (!sidKind.IsNull())
        m_sidKind = sidKind;
    else if (pszText && *pszText)
    {
        m_sidKind = FirstWord(pszText);
        if (m_sidKind.IsNull())
        {
            // The kind stays null on this path, and that is what tells Create to destroy the
            // condition.
            m_iKind = KIND_NONE;
            m_bValid = false;
            return false;
        }
    }
    else
        m_sidKind = sidName;
    m_sidName = sidName;
    // Set before ParseKind, which returns nothing and can report a failure only through m_bValid.
    m_bValid = true;
    ParseKind();
    return m_bValid;
}

void CCondition::MarkChanged()
{
    for (CCondition* p = this; p; p = p->m_pParent)
        p->m_bChanged = true;
}

TFixp CCondition::GetInterval() const
{
    return FixpFromInt(0);
}

bool CCondition::Update(TFixp fTime)
{
    // With an interval of 2 and a last evaluation at 10, requests up to and including 12 get the
    // stored value. With interval 0, a second request at the same time does too. A negative last
    // time forces an evaluation.
    if (m_fLastEvaluated >= FixpFromInt(0) && fTime <= m_fLastEvaluated + GetInterval())
        return m_bValue;
    const bool bValue = Evaluate(fTime);
    if (bValue != m_bValue)
    {
        OnValueChanged(fTime);
        m_fLastChange = fTime;
    }
    // These times move at every evaluation, unlike m_fLastChange, which moves only when the value
    // flips.
    if (bValue)
        m_fLastTrue = fTime;
    else
        m_fLastFalse = fTime;
    m_fLastEvaluated = fTime;
    m_bValue = bValue;
    return bValue;
}

void CCondition::SetValue(bool bValue, TFixp fTime)
{
    if (bValue != m_bValue)
    {
        OnValueChanged(fTime);
        m_fLastChange = fTime;
    }
    // Counting as an evaluation makes Update keep the forced value until the interval has passed.
    m_fLastEvaluated = fTime;
    if (bValue)
        m_fLastTrue = fTime;
    else
        m_fLastFalse = fTime;
    m_bValue = bValue;
}

namespace
{
void ForgetTimes(CCondition* pCondition)
{
    for (int i = 0; i < CCondition::SUB_CONDITIONS; ++i)
    {
        if (CCondition* pSub = pCondition->GetSubCondition(i))
        {
            // RestoreState calls ForgetTimes again, so this reaches the whole tree below. The
            // values stay, and the next Update evaluates afresh.
            pSub->RestoreState(pSub->GetValue(), NEVER, NEVER, NEVER, NEVER, false);
        }
    }
}
} // namespace

void CCondition::RestoreState(bool bValue, TFixp fLastEvaluated, TFixp fLastTrue, TFixp fLastFalse,
                              TFixp fLastChange, bool bNotify)
{
    m_fLastEvaluated = fLastEvaluated;
    m_fLastTrue = fLastTrue;
    m_fLastFalse = fLastFalse;
    m_fLastChange = fLastChange;
    ForgetTimes(this);
    // With notification a differing value counts as a change at fLastEvaluated, which replaces the
    // change time passed in.
    if (bValue != m_bValue && bNotify)
    {
        OnValueChanged(fLastEvaluated);
        m_fLastChange = fLastEvaluated;
        m_fLastEvaluated = fLastEvaluated;
        if (bValue)
            m_fLastTrue = fLastEvaluated;
        else
            m_fLastFalse = fLastEvaluated;
    }
    m_bValue = bValue;
}

void CCondition::SetSubCondition(int iSlot, CCondition* pSub)
{
    if (iSlot < 0 || iSlot >= SUB_CONDITIONS)
    {
        // Ownership has passed to this call, so a sub-condition without a valid slot is destroyed.
        delete pSub;
        return;
    }
    // Setting the same sub-condition again must not delete it. One still held by another slot has
    // to be detached there first, or both would delete it.
    if (m_apSubConditions[iSlot] != pSub)
        delete m_apSubConditions[iSlot];
    m_apSubConditions[iSlot] = pSub;
    if (pSub)
        pSub->m_pParent = this;
}

CCondition* CCondition::DetachSubCondition(int iSlot)
{
    if (iSlot < 0 || iSlot >= SUB_CONDITIONS)
        return nullptr;
    // The caller owns the result from here on and must delete it or put it in another slot.
    CCondition* pSub = m_apSubConditions[iSlot];
    m_apSubConditions[iSlot] = nullptr;
    if (pSub)
        pSub->m_pParent = nullptr;
    return pSub;
}

CCondition* CCondition::GetSubCondition(int iSlot) const
{
    return iSlot >= 0 && iSlot < SUB_CONDITIONS ? m_apSubConditions[iSlot] : nullptr;
}

QCLASS_REGISTER(CCondition, CQObject)
