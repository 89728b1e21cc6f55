// Items: the stat and ability roll of a template at a level with a seed,
// the application of items to object definitions, the level-scaled value
// and the cache that item slots read their items from.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/World/Items.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

// The captureless lambda holds one static id for each place the macro is used, built on first use.
// The name must therefore be a literal and not a local variable.
#define ITEMROLL_SID(name)                           \
    ([]() -> const CQSID& {                          \
        static const CQSID s_sidRollName(name, true); \
        return s_sidRollName;                        \
    }())

namespace
{
const char* SkipRollBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return p;
}

bool RollNumberStart(char c)
{
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// One decimal number at the cursor, rounded once to binary32.
TFixp ReadRollNumber(const char*& p)
{
    const float f = static_cast<float>(ParseReal(p, false));
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

TFixp RoundRollValue(TFixp x)
{
    return FixpFromInt(FixpToInt(x));
}

// A range without "%"; false (nothing stored) otherwise.
bool ParsePlainRange(const CQVariant* pValue, TFixp& xLow, TFixp& xHigh)
{
    if (!pValue)
        return false;
    const CQString text = pValue->ToValueText();
    bool bPercent = false;
    return ParseStatRange(text.GetText(), xLow, xHigh, bPercent) && !bPercent;
}

// A level outside the entry's own range (when it has one).
bool OutsideOwnRange(CQVarObject* pDefinition, int iLevel)
{
    int iLowest = 0;
    int iHighest = 4;
    // Both bounds are inclusive. GetLevelRange returns false for an entry without "levels" or
    // "level", which is then accepted at every level; an entry with "level" 2 is refused at 0 and
    // 1.
    return pDefinition && CItemTemplate::GetLevelRange(pDefinition, iLowest, iHighest) &&
           (iLevel < iLowest || iLevel > iHighest);
}

CQVarTree* NewSubtreeLike(CQVarTree& tree)
{
    CQVarTree* pTree = CQVarTree::CreateOfClass(tree.GetClass());
    return pTree ? pTree : new CQVarTree;
}

// The entry of that name, added (no value, no subtree) when missing, with a
// subtree.
CQVarTree& ChildTreeOf(CQVarTree& tree, const CQSID& sidName)
{
    TVarTreeItem* pItem = tree.FindChild(sidName);
    if (!pItem)
    {
        pItem = new TVarTreeItem(sidName);
        tree.AddChild(pItem);
    }
    if (!pItem->m_pSubtree)
        pItem->SetSubtree(NewSubtreeLike(tree));
    return *pItem->m_pSubtree;
}

// Accepts a null tree and answers null for a missing entry, so calls can be nested, as ApplyToTree
// does for the target's own "vars".
CQVarTree* ChildSubtree(CQVarTree* pTree, const CQSID& sidName)
{
    TVarTreeItem* pItem = pTree ? pTree->FindChild(sidName) : nullptr;
    return pItem ? pItem->m_pSubtree : nullptr;
}

// The values a roll is made from, besides the template data. Slots that agree in all of them share
// one CItem, so a further input to the roll would have to join the key, the comparison and
// SlotKey.
struct TItemCacheKey
{
    int32_t m_iSeed;
    uint32_t m_uTemplate;
    uint8_t m_ucLevel;
    bool operator==(const TItemCacheKey& other) const
    {
        return m_iSeed == other.m_iSeed && m_uTemplate == other.m_uTemplate && m_ucLevel == other.m_ucLevel;
    }
};

struct TItemCacheHash
{
    size_t operator()(const TItemCacheKey& key) const
    {
        uint64_t u = (static_cast<uint64_t>(static_cast<uint32_t>(key.m_iSeed)) << 32) ^ key.m_uTemplate;
        u ^= static_cast<uint64_t>(key.m_ucLevel) << 24;
        u *= 0x9E3779B97F4A7C15ull;
        // A product carries only upwards, so the seed in the upper half cannot reach the low 32
        // bits by itself; the shifted xor folds it down to them.
        return static_cast<size_t>(u ^ (u >> 29));
    }
};

// Looked up by key only, never walked by logic.
using TItemCache = std::unordered_map<TItemCacheKey, CItem*, TItemCacheHash, std::equal_to<TItemCacheKey>,
                                      CQSTLAllocator<std::pair<const TItemCacheKey, CItem*>>>;

TItemCache& ItemCache()
{
    static TItemCache s_Cache;
    return s_Cache;
}

// The whole id: a string id and a numeric id of the same low bits are
// different templates.
TItemCacheKey SlotKey(const TItemSlot& slot)
{
    return TItemCacheKey{slot.m_iSeed, slot.m_sidTemplate.GetValue(), slot.m_ucLevel};
}
}  // namespace

//------------------------------------------------------------- the helpers

TFixp InterpolateByLevel(int iLevel, int iLowest, int iHighest, TFixp xLow, TFixp xHigh)
{
    // The value lies on the line from xLow at iLowest to xHigh at iHighest: 10 and 30 over levels
    // 0 to 4 give 10 + 20 * 2 / 4 = 20 at level 2. The level is not clamped, so one outside the
    // bounds continues the line. NO_LEVEL counts as level 0, even where iLowest is higher.
    if (iLevel == CItem::NO_LEVEL)
        iLevel = 0;
    if (iHighest == iLowest)
        return xLow;
    const TFixp xSteps = FixpFromInt(iLevel) - FixpFromInt(iLowest);
    const TFixp xSpan = FixpFromInt(iHighest) - FixpFromInt(iLowest);
    return xLow + ((xHigh - xLow) * xSteps) / xSpan;
}

// Advances the generator once and returns a value in whole thousandths. The new seed is the masked
// 15-bit draw itself, not the full step, so later draws depend on the mask. From seed 0 the step
// is 2531011 and its upper half 38; a range of 0 to 3 then gives 38 % 3001 = 38, so 0.038 is
// returned and the seed becomes 38.
TFixp ItemRandomRange(TFixp xLow, TFixp xHigh, int32_t& iSeed)
{
    const uint32_t uStep = static_cast<uint32_t>(iSeed) * 214013u + 2531011u;
    const int32_t iDrawn = (static_cast<int32_t>(uStep) >> 16) & 0x7FFF;
    iSeed = iDrawn;
    // The original's 32-bit arithmetic, wrapping.
    const uint32_t uLow = static_cast<uint32_t>(FixpToIntTrunc(xLow)) * 1000u;
    const uint32_t uHigh = static_cast<uint32_t>(FixpToIntTrunc(xHigh)) * 1000u;
    // The added 1 makes the upper bound itself reachable. Both bounds have lost their fraction by
    // now: 2.9 counts as 2000 thousandths.
    const uint32_t uSpan = uHigh - uLow + 1u;
    const uint32_t uOffset = uSpan != 0 ? static_cast<uint32_t>(iDrawn) % uSpan : static_cast<uint32_t>(iDrawn);
    const int32_t iValue = static_cast<int32_t>(uLow + uOffset);
    return FixpFromInt(iValue) / FixpFromInt(1000);
}

// Reads "a" or "a,b" with blanks allowed between the parts. A percent sign after either number
// marks the whole pair, so "5%,10" and "5,10%" both give 5, 10 and true. A single number fills
// both ends. xLow and xHigh are written only on success, while bPercent is cleared at once and may
// be set even when the second number is refused.
bool ParseStatRange(const char* pszText, TFixp& xLow, TFixp& xHigh, bool& bPercent)
{
    bPercent = false;
    if (!pszText)
        return false;
    const char* p = SkipRollBlanks(pszText);
    if (!RollNumberStart(*p))
        return false;
    const TFixp xFirst = ReadRollNumber(p);
    p = SkipRollBlanks(p);
    if (*p == '%')
    {
        bPercent = true;
        p = SkipRollBlanks(p + 1);
    }
    if (*p == 0)
    {
        xLow = xHigh = xFirst;
        return true;
    }
    if (*p != ',')
        return false;
    p = SkipRollBlanks(p + 1);
    if (!RollNumberStart(*p))
        return false;
    const TFixp xSecond = ReadRollNumber(p);
    p = SkipRollBlanks(p);
    if (*p == '%')
        bPercent = true;
    xLow = xFirst;
    xHigh = xSecond;
    return true;
}

void DivideByInt(float& fValue, int iDivisor)
{
    fValue = FixpDetail::ToFloat(FixpDetail::FromFloat(fValue) / FixpFromInt(iDivisor));
}

//---------------------------------------------------------------- the item

CItem::~CItem()
{
    if (m_pAbilities)
        m_pAbilities->Release();
}

// Gives the caller a complete item to own, or null. An item whose template, level or roll fails is
// deleted here, so a half-filled one is not handed out.
CItem* CItem::Create(uint8_t ucLevel, int32_t iSeed, const CQSID& sidTemplate)
{
    CItem* pItem = new CItem;
    if (!pItem->Init(ucLevel, iSeed, sidTemplate))
    {
        delete pItem;
        return nullptr;
    }
    return pItem;
}

bool CItem::Init(uint8_t ucLevel, int32_t iSeed, const CQSID& sidTemplate)
{
    // The batch spans the whole roll, so several bad entries lead to one message box instead of
    // one each.
    CItemMessageBatch batch;
    m_sidTemplate = sidTemplate;
    m_iSeed = iSeed;
    m_ucLevel = ucLevel;
    m_iPriceAdd = 0;
    m_pTemplate = g_Data && !sidTemplate.IsNull() ? CItemTemplate::DynamicCast(g_Data->FindItem(sidTemplate)) : nullptr;
    if (!m_pTemplate)
        return false;
    int iLowest = 0;
    int iHighest = 4;
    CItemTemplate::GetLevelRange(m_pTemplate->GetTree(), iLowest, iHighest);
    // NO_LEVEL passes whatever range the template has. A template with just "level" 2 accepts
    // levels 2 to 4.
    if (ucLevel != NO_LEVEL && (ucLevel < iLowest || ucLevel > iHighest))
        return false;
    if (!RollStats())
        return false;
    return RollAbilities();
}

// Turns "stats" entries into TStat records: the entry's name is the stat, its type the definition
// it applies to. Text with a slash lists one value for each level; other text is a range over the
// template's levels. A bad entry is reported and skipped so that later ones are still checked, but
// the false result makes Create reject the item.
bool CItem::RollStats()
{
    m_lstStats.clear();
    CQVarTree* pTree = m_pTemplate->GetTree();
    CQVarTree* pStats = ChildSubtree(pTree, ITEMROLL_SID("stats"));
    if (!pStats)
        return true;
    int iLowest = 0;
    int iHighest = 4;
    CItemTemplate::GetLevelRange(pTree, iLowest, iHighest);
    const int iLevel = ValueLevel();
    bool bOk = true;
    for (int i = 0; i < pStats->GetItemCount(); ++i)
    {
        const TVarTreeItem* pEntry = pStats->GetItem(i);
        if (!pEntry->m_pValue)
        {
            ReportItemMessage("Item stat has no value");
            bOk = false;
            continue;
        }
        const CQString text = pEntry->m_pValue->ToValueText();
        std::string strText(text.GetText() ? text.GetText() : "");
        TStat stat;
        stat.m_sidTarget = pEntry->m_sidType;
        stat.m_sidStat = pEntry->m_sidName;
        if (strText.find('/') == std::string::npos)
        {
            TFixp xLow{};
            TFixp xHigh{};
            bool bPercent = false;
            if (!ParseStatRange(strText.c_str(), xLow, xHigh, bPercent))
            {
                ReportItemMessage("Invalid item stat value");
                bOk = false;
                continue;
            }
            // The entry's own range only decides whether it takes part; the value is still
            // interpolated over the template's levels.
            if (OutsideOwnRange(pEntry->m_pSubtree, iLevel))
                continue;
            const TFixp xValue = RoundRollValue(InterpolateByLevel(m_ucLevel, iLowest, iHighest, xLow, xHigh));
            (bPercent ? stat.m_fPercent : stat.m_fAbsolute) = FixpDetail::ToFloat(xValue);
            stat.m_fLow = FixpDetail::ToFloat(xLow);
            stat.m_fHigh = FixpDetail::ToFloat(xHigh);
            m_lstStats.push_back(stat);
            continue;
        }
        if (OutsideOwnRange(pEntry->m_pSubtree, iLevel))
            continue;
        // The per-level form: level 1 takes the first piece; level 0 has none.
        size_t uStart = 0;
        int iPiece = 1;
        // Steps past one slash for each level above 1. For "5/10/15" at level 2 the loop runs
        // once, uStart becomes 2, the slash at position 4 ends the piece and "10" is parsed. At
        // level 4 the third search finds nothing, and the entry yields no stat without an error.
        while (iPiece < iLevel && uStart != std::string::npos)
        {
            uStart = strText.find('/', uStart);
            if (uStart != std::string::npos)
                ++uStart;
            ++iPiece;
        }
        if (iLevel < 1 || uStart == std::string::npos)
            continue;
        const size_t uEnd = strText.find('/', uStart);
        std::string strPiece = strText.substr(uStart, uEnd == std::string::npos ? std::string::npos : uEnd - uStart);
        const size_t uPercent = strPiece.find('%');
        if (uPercent != std::string::npos)
            stat.m_fPercent = FixpDetail::ToFloat(FixpParse(strPiece.substr(0, uPercent).c_str()));
        else
            stat.m_fAbsolute = FixpDetail::ToFloat(FixpParse(strPiece.c_str()));
        m_lstStats.push_back(stat);
    }
    return bOk;
}

// Fills m_pAbilities with cloned ability definitions. Entries without a value are mandatory and
// taken first; the others carry a weight and are drawn without replacement until the count is
// reached. Chance comes only from ItemRandomRange, so the same template data, level and seed give
// the same abilities.
bool CItem::RollAbilities()
{
    if (m_pAbilities)
        m_pAbilities->Release();
    // Cleared before the early return below, so a template without abilities does not leave the
    // pointer just released for the destructor to release again.
    m_pAbilities = nullptr;
    CQVarTree* pTree = m_pTemplate->GetTree();
    CQVarTree* pSection = ChildSubtree(pTree, ITEMROLL_SID("abilities"));
    if (!pSection || pSection->GetItemCount() == 0)
        return true;
    int iLowest = 0;
    int iHighest = 4;
    CItemTemplate::GetLevelRange(pTree, iLowest, iHighest);
    const int iLevel = ValueLevel();

    struct TCandidate
    {
        CQSID m_sidName;
        CQVarTree* m_pDefinition;
        TFixp m_xWeight;
    };
    std::vector<TCandidate, CQSTLAllocator<TCandidate>> lstCandidates;
    TFixp xTotal = g_fixpZero;
    int nMandatory = 0;
    int iCount = -1;
    bool bOk = true;
    for (int i = 0; i < pSection->GetItemCount(); ++i)
    {
        const TVarTreeItem* pEntry = pSection->GetItem(i);
        TFixp xLow{};
        TFixp xHigh{};
        if (pEntry->m_sidName == ITEMROLL_SID("count"))
        {
            if (!ParsePlainRange(pEntry->m_pValue, xLow, xHigh))
            {
                ReportItemMessage("Invalid item abilities count");
                bOk = false;
                continue;
            }
            iCount = FixpToInt(InterpolateByLevel(m_ucLevel, iLowest, iHighest, xLow, xHigh));
            continue;
        }
        if (!pEntry->m_pSubtree)
        {
            ReportItemMessage("Unrecognized entry skipped in item abilities section");
            bOk = false;
            continue;
        }
        if (OutsideOwnRange(pEntry->m_pSubtree, iLevel))
            continue;
        if (!pEntry->m_pValue)
        {
            // Inserted at the front, so the mandatory candidates fill the first nMandatory places
            // and index 0 is right for them below. Among themselves they end up in reverse order.
            lstCandidates.insert(lstCandidates.begin(), TCandidate{pEntry->m_sidName, pEntry->m_pSubtree, g_fixpZero});
            ++nMandatory;
            continue;
        }
        if (!ParsePlainRange(pEntry->m_pValue, xLow, xHigh))
        {
            ReportItemMessage("Invalid item abilities count");
            bOk = false;
            continue;
        }
        const TFixp xWeight = InterpolateByLevel(m_ucLevel, iLowest, iHighest, xLow, xHigh);
        // An interpolated weight of zero removes the ability at this level: "0,4" over levels 0 to
        // 4 is absent at 0 and weighs 2 at level 2.
        if (xWeight == g_fixpZero)
            continue;
        lstCandidates.push_back(TCandidate{pEntry->m_sidName, pEntry->m_pSubtree, xWeight});
        xTotal = xTotal + xWeight;
    }
    const uint32_t uAvailable = static_cast<uint32_t>(lstCandidates.size());
    if (iCount == -1)
        iCount = static_cast<int>(uAvailable);
    // Compared as unsigned, so a negative count such as -2 also exceeds the number available and
    // becomes all of them. This is only reported; the item stays valid.
    if (static_cast<uint32_t>(iCount) > uAvailable)
    {
        ReportItemMessage("Valid item abilities are less than specified count");
        iCount = static_cast<int>(uAvailable);
    }
    if (iCount == 0)
        return bOk;

    m_pAbilities = new CQVarTree;
    m_pAbilities->AddRef();
    // The draws advance a copy: the item keeps the seed it was made with.
    int32_t iSeed = m_iSeed;
    for (int n = 0; n < iCount; ++n)
    {
        size_t uChosen = 0;
        if (nMandatory > 0)
        {
            --nMandatory;
        }
        else
        {
            // With weights 1 and 3, a draw of 2.5 exceeds the first, leaves 1.5 and stops at the
            // second. Removing that one lowers xTotal to 1 for the next draw, and iSeed carries
            // the state on.
            TFixp x = ItemRandomRange(g_fixpZero, xTotal, iSeed);
            // A draw past every weight through rounding ends on the last
            // entry of positive weight.
            size_t uLastPositive = lstCandidates.size() - 1;
            bool bPositive = false;
            uChosen = lstCandidates.size();
            for (size_t u = 0; u < lstCandidates.size(); ++u)
            {
                if (lstCandidates[u].m_xWeight > g_fixpZero)
                {
                    uLastPositive = u;
                    bPositive = true;
                }
                if (!(x > lstCandidates[u].m_xWeight))
                {
                    uChosen = u;
                    break;
                }
                x = x - lstCandidates[u].m_xWeight;
            }
            if (uChosen == lstCandidates.size())
                uChosen = bPositive ? uLastPositive : lstCandidates.size() - 1;
            xTotal = xTotal - lstCandidates[uChosen].m_xWeight;
        }
        const TCandidate chosen = lstCandidates[uChosen];
        lstCandidates.erase(lstCandidates.begin() + static_cast<std::ptrdiff_t>(uChosen));
        TVarTreeItem* pAbility = new TVarTreeItem(chosen.m_sidName);
        // The clone keeps the amount written below out of the template, which other items share.
        pAbility->SetSubtree(chosen.m_pDefinition->Clone());
        TVarTreeItem* pAmount = pAbility->m_pSubtree->FindChild(ITEMROLL_SID("amount"));
        if (pAmount && pAmount->m_pValue)
        {
            TFixp xLow{};
            TFixp xHigh{};
            if (!ParsePlainRange(pAmount->m_pValue, xLow, xHigh))
            {
                ReportItemMessage("Invalid item ability amount");
                bOk = false;
            }
            else
            {
                // The range text gives way to one integer for this level: "2,6" over levels 0 to 4
                // becomes 4 at level 2. MergeTree then copies it without any interpolation.
                pAmount->SetValue(new int_(FixpToInt(InterpolateByLevel(m_ucLevel, iLowest, iHighest, xLow, xHigh))));
            }
        }
        m_pAbilities->AddChild(pAbility);
    }
    return bOk;
}

// Equal template ids are enough even when neither template is loaded. Otherwise both templates
// must have the same type, and two templates without a type do not match.
bool CItem::IsSameKind(const CItem* pOther) const
{
    if (!pOther)
        return false;
    if (m_sidTemplate == pOther->m_sidTemplate)
        return true;
    if (!m_pTemplate || !pOther->m_pTemplate)
        return false;
    const CQSID sidType = m_pTemplate->GetType();
    return !sidType.IsNull() && sidType == pOther->m_pTemplate->GetType();
}

CQSID CItem::GetColor() const
{
    return m_pTemplate ? m_pTemplate->GetColor() : CQSID();
}

CQSID CItem::GetRace() const
{
    return m_pTemplate ? m_pTemplate->GetRace() : CQSID();
}

const CItem::TStat* CItem::FindStat(const CQSID& sidStat) const
{
    for (const TStat& stat : m_lstStats)
        if (stat.m_sidStat == sidStat)
            return &stat;
    return nullptr;
}

//--------------------------------------------------- items on definitions

void CItem::MergeTree(CQVarTree& target, CQVarTree& source) const
{
    int iLowest = 0;
    int iHighest = 4;
    CItemTemplate::GetLevelRange(m_pTemplate ? m_pTemplate->GetTree() : nullptr, iLowest, iHighest);
    // Merges by name, recursively. A type, value or subtree is touched only where the source entry
    // has one, and target entries that the source does not name stay as they are.
    for (int i = 0; i < source.GetItemCount(); ++i)
    {
        const TVarTreeItem* pSource = source.GetItem(i);
        TVarTreeItem* pTarget = target.FindChild(pSource->m_sidName);
        // An entry typed "default" only fills a gap: when the target already has that name, its
        // value and its subtree are both left alone.
        if (pTarget && pSource->m_sidType == ITEMROLL_SID("default"))
            continue;
        if (!pTarget)
        {
            pTarget = new TVarTreeItem(pSource->m_sidName);
            target.AddChild(pTarget);
        }
        if (!pSource->m_sidType.IsNull())
            pTarget->m_sidType = pSource->m_sidType;
        if (pSource->m_pValue)
        {
            // A maplevel holds the values for the lowest and the highest level: 100 and 200 over
            // levels 0 to 4 give 125 at level 1, stored unrounded, unlike a range stat. Other
            // values are cloned, so the definition does not share them with the template.
            if (const maplevel* pLevel = maplevel::DynamicCast(pSource->m_pValue))
                pTarget->SetValue(new fixp(InterpolateByLevel(m_ucLevel, iLowest, iHighest, pLevel->m_axValues[0],
                                                              pLevel->m_axValues[1])));
            else
                pTarget->SetValue(pSource->m_pValue->Clone());
        }
        if (pSource->m_pSubtree)
        {
            if (!pTarget->m_pSubtree)
                pTarget->SetSubtree(NewSubtreeLike(target));
            MergeTree(*pTarget->m_pSubtree, *pSource->m_pSubtree);
        }
    }
}

// The order decides which value wins: the common "vars" go first, the target's own "vars" come
// later and can override them, and the rolled abilities are merged last.
void CItem::ApplyToTree(CQVarTree& definition, const CQSID& sidTarget) const
{
    CQVarTree* pTree = m_pTemplate ? m_pTemplate->GetTree() : nullptr;
    if (!pTree)
        return;
    if (CQVarTree* pVars = ChildSubtree(pTree, ITEMROLL_SID("vars")))
        MergeTree(definition, *pVars);
    // A definition without "actions" gets the entry.
    if (CQVarTree* pActions = ChildSubtree(pTree, ITEMROLL_SID("actions")))
        MergeTree(ChildTreeOf(definition, ITEMROLL_SID("actions")), *pActions);
    if (CQVarTree* pOwn = ChildSubtree(ChildSubtree(pTree, sidTarget), ITEMROLL_SID("vars")))
        MergeTree(definition, *pOwn);
    if (m_pAbilities)
        MergeTree(ChildTreeOf(definition, ITEMROLL_SID("abilities")), *m_pAbilities);
}

// A null target stands for every definition the template names: true when
// the call went to each of them instead.
static bool ItemForEachTargetDef(const CItemTemplate& kTemplate, const CQSID& sidTarget,
                                 const std::function<void(const CQSID&)>& fnEach)
{
    if (!sidTarget.IsNull())
        return false;
    CItemTemplate::TIdList ids;
    kTemplate.GetTargetDefs(ids);
    for (const CQSID& sidId : ids)
        fnEach(sidId);
    return true;
}

void CItem::ApplyToTargets(int iIndex, const CQSID& sidTarget) const
{
    if (!m_pTemplate || !g_Data)
        return;
    // With a null target the method calls itself with each id that the template lists and does
    // nothing more itself.
    if (ItemForEachTargetDef(*m_pTemplate, sidTarget, [&](const CQSID& sidId) { ApplyToTargets(iIndex, sidId); }))
        return;
    TVarTreeItem* pEntry = g_Data->GetDefTemplate(sidTarget, iIndex);
    if (pEntry && pEntry->m_pSubtree)
        ApplyToTree(*pEntry->m_pSubtree, sidTarget);
}

// Adds every rolled stat that matches the target, not only energy stats, to the definition's
// records. Each call adds on top of the last, so applying one item twice counts it twice.
void CItem::ApplyEnergyBonus(int iIndex, const CQSID& sidTarget) const
{
    if (!m_pTemplate || !g_Data)
        return;
    if (ItemForEachTargetDef(*m_pTemplate, sidTarget, [&](const CQSID& sidId) { ApplyEnergyBonus(iIndex, sidId); }))
        return;
    CObjectDef* pDef = g_Data->GetObjectDef(sidTarget, iIndex);
    if (!pDef)
        return;
    const bool bPsiIsPower = sidTarget == ITEMROLL_SID("Hellfire") || sidTarget == ITEMROLL_SID("AssaultBot");
    for (const TStat& stat : m_lstStats)
    {
        if (!stat.m_sidTarget.IsNull() && stat.m_sidTarget != sidTarget)
            continue;
        CQSID sidStat = stat.m_sidStat;
        if (bPsiIsPower && sidStat == ITEMROLL_SID("psi"))
            sidStat = ITEMROLL_SID("power");
        else if (bPsiIsPower && sidStat == ITEMROLL_SID("psi_gen"))
            sidStat = ITEMROLL_SID("power_gen");
        TStatRecord* pRecord = pDef->FindStat(sidStat);
        TFixp xBase{};
        if (!pRecord || !pRecord->m_pBase || !pRecord->m_pBase->m_pValue ||
            !pRecord->m_pBase->m_pValue->GetFixp(&xBase))
            continue;
        // Bonuses are summed before they meet the base: 10 and 15 percent from two items give 25.
        // The value is then computed from the base and not from the previous result, so
        // percentages do not compound.
        pRecord->m_fPercent =
            FixpDetail::ToFloat(FixpDetail::FromFloat(pRecord->m_fPercent) + FixpDetail::FromFloat(stat.m_fPercent));
        pRecord->m_fFlat =
            FixpDetail::ToFloat(FixpDetail::FromFloat(pRecord->m_fFlat) + FixpDetail::FromFloat(stat.m_fAbsolute));
        pRecord->m_kValue = fixp(FixpDetail::FromFloat(ComputeStatValue(*pRecord, FixpDetail::ToFloat(xBase))));
    }
}

//------------------------------------------------------- slots and cache

CItem* TItemSlot::GetItem() const
{
    // The result belongs to the cache and is shared by slots with the same seed, template and
    // level. It is valid until ClearItemCache or a RebuildItem for that key.
    if (m_sidTemplate.IsNull())
        return nullptr;
    TItemCache& cache = ItemCache();
    const TItemCacheKey key = SlotKey(*this);
    const auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    // A failed roll is not cached, so the next call tries, and reports, again.
    CItem* pItem = CItem::Create(m_ucLevel, m_iSeed, m_sidTemplate);
    if (pItem)
        cache.emplace(key, pItem);
    return pItem;
}

void TItemSlot::SetItem(int iLevel, const CQSID& sidTemplate)
{
    // Fetched before the fields change, because they form the cache key. Id, seed and level are
    // copied out of the item, since RebuildItem deletes it when the key stays the same.
    const CItem* pCurrent = GetItem();
    const CQSID sidNew = !sidTemplate.IsNull() ? sidTemplate : (pCurrent ? pCurrent->GetTemplateId() : CQSID());
    const int32_t iSeed = pCurrent ? pCurrent->GetSeed() : 0;
    const int iNewLevel = iLevel != -1 ? iLevel : (pCurrent ? pCurrent->GetLevel() : iLevel);
    m_sidTemplate = sidNew;
    m_iSeed = iSeed;
    m_ucLevel = static_cast<uint8_t>(iNewLevel);
    RebuildItem();
}

// Drops the cached item and rolls it again from the same key, which picks up changed template
// data. Other slots with that key get the new item too, and pointers fetched earlier must no
// longer be used. It is const because only the cache changes.
void TItemSlot::RebuildItem() const
{
    TItemCache& cache = ItemCache();
    const TItemCacheKey key = SlotKey(*this);
    const auto found = cache.find(key);
    if (found != cache.end())
    {
        delete found->second;
        cache.erase(found);
    }
    if (m_sidTemplate.IsNull())
        return;
    if (CItem* pItem = CItem::Create(m_ucLevel, m_iSeed, m_sidTemplate))
        cache.emplace(key, pItem);
}

// Slots hold just id, seed and level, so they survive this and roll again on the next GetItem.
// Item pointers kept elsewhere do not survive.
void ClearItemCache()
{
    TItemCache& cache = ItemCache();
    // Deletion only: the order does not matter.
    for (auto& entry : cache)
        delete entry.second;
    cache.clear();
}

int GetItemCacheSize()
{
    return static_cast<int>(ItemCache().size());
}

// An absent entry leaves its field in the slot as it was. The seed is not part of the stored
// reference, and no item is rolled here.
void ReadItemRef(CQVarObject& object, TItemSlot& slot)
{
    CQSID sidTemplate;
    if (object.GetSID(ITEMROLL_SID("templateID"), sidTemplate, true) ||
        object.GetSID(ITEMROLL_SID("templateID"), sidTemplate, false))
        slot.m_sidTemplate = sidTemplate;
    char_ level;
    if (object.GetVar(ITEMROLL_SID("level"), level))
        slot.m_ucLevel = static_cast<uint8_t>(level.m_cValue);
}

void WriteItemRef(CQVarObject& object, const TItemSlot& slot)
{
    object.SetVar(ITEMROLL_SID("templateID"), sid(slot.m_sidTemplate));
    // The level goes out as a signed byte and comes back as an unsigned one: 200 is written as
    // -56, and ReadItemRef restores 200.
    object.SetVar(ITEMROLL_SID("level"), char_(static_cast<int8_t>(slot.m_ucLevel)));
}

QCLASS_REGISTER(CItem, CQObject)
QCLASS_REGISTER(maplevel, fixed2)
