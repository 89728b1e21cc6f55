/*
 * Expands bracketed names in description texts and builds the Lua array of abilities that uses
 * them. The public formatters all end in FormatStatTextWith, which looks each name up through
 * StatTextValue, splices the result into the text and rescans until nothing changes.
 * FormatItemStatText takes its fallback contexts from the pointer set by SetStatTextContexts, so
 * that has to be set before item texts can use them. PushItemAbilitiesTable filters the list,
 * finds each definition and formats its text with that definition as the first source.
 */
#include "Src/Game/Data/StatText.h"

#include <lua.hpp>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/Items.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Passes, and the text's length, past which the expansion stops.
constexpr int kStatTextMaxPasses = 16;
// Tested before each replacement, so the finished text can exceed this by the last value inserted.
constexpr size_t kStatTextMaxLength = 64 * 1024;

const char* const s_pszStatTextBright = "<color=0,255,0,255>";
const char* const s_pszStatTextDim = "<color=0,150,0,255>";
const char* const s_pszStatTextEnd = "</color>";

IStatTextContexts* s_pStatTextContexts = nullptr;

// The value of a name, or of a dotted path of existing ids; null when none.
std::unique_ptr<CQVariant> StatTextValue(CQVarObject* pVars, const std::string& strName)
{
    // The caller owns the returned copy. An empty name gives null, so "[]" stays in the text as it
    // is.
    if (!pVars || strName.empty())
        return nullptr;
    if (strName.find('.') == std::string::npos) {
        const CQSID sidName = CQSID(strName.c_str(), false);
        return std::unique_ptr<CQVariant>(sidName.IsNull() ? nullptr : pVars->CloneVar(sidName));
    }
    CQSIDVector path;
    size_t uStart = 0;
    // Splits at the dots: "a.b" becomes the ids of "a" and "b". An empty part, as in "a..b", or a
    // part with no existing id ends the search with null.
    for (;;) {
        const size_t uDot = strName.find('.', uStart);
        const std::string strPart = strName.substr(uStart, uDot == std::string::npos ? std::string::npos : uDot - uStart);
        const CQSID sidPart = strPart.empty() ? CQSID() : CQSID(strPart.c_str(), false);
        if (sidPart.IsNull())
            return nullptr;
        path.push_back(sidPart);
        if (uDot == std::string::npos)
            break;
        uStart = uDot + 1;
    }
    const CQVariant* pFound = pVars->FindVarByPath(path);
    return std::unique_ptr<CQVariant>(pFound ? pFound->Clone() : nullptr);
}

std::string StatTextNumber(float f)
{
    char acDigits[32];
    // to_chars writes no terminator, so the string is built from the end pointer; 32 characters
    // hold any float in its shortest form.
    const auto kEnd = std::to_chars(acDigits, acDigits + sizeof(acDigits), f);
    return std::string(acDigits, kEnd.ptr);
}

// The value's text; for a text value its characters as they stand.
bool StatValueText(CQVarObject* pVars, const std::string& strName, std::string& out)
{
    std::unique_ptr<CQVariant> pValue = StatTextValue(pVars, strName);
    if (!pValue)
        return false;
    if (const str* pText = str::DynamicCast(pValue.get())) {
        out = pText->m_Text.GetText();
    } else if (const fixp* pFixp = fixp::DynamicCast(pValue.get())) {
        // The shortest decimal that reads back as the same number.
        out = StatTextNumber(FixpDetail::ToFloat(pFixp->m_xValue));
    } else
        out = pValue->ToValueText().GetText();
    return true;
}

// Succeeds only for a fixp value. Any other type returns false with out untouched, and the caller
// then tries the value as text.
bool StatTextFixp(CQVarObject* pVars, const std::string& strName, TFixp& out)
{
    std::unique_ptr<CQVariant> pValue = StatTextValue(pVars, strName);
    const fixp* pFixp = pValue ? fixp::DynamicCast(pValue.get()) : nullptr;
    if (!pFixp)
        return false;
    out = pFixp->m_xValue;
    return true;
}

// "%" before each character that is not a digit, and one at the end.
std::string StatTextPercentValue(const std::string& s)
{
    // A range keeps a sign on both ends: "10/20" becomes "10%/20%".
    std::string out;
    for (char c : s) {
        if (c < '0' || c > '9')
            out += '%';
        out += c;
    }
    return out + '%';
}
}  // namespace

std::string FormatStatText(const char* pszText, CQVarObject* pDefinition, CQVarObject* pFirst, CQVarObject* pSecond)
{
    return FormatStatTextWith(pszText, nullptr, pDefinition, pFirst, pSecond);
}

IStatTextContexts* SetStatTextContexts(IStatTextContexts* pContexts)
{
    // The previous pointer is handed back so that a caller can restore it later.
    IStatTextContexts* pOld = s_pStatTextContexts;
    s_pStatTextContexts = pContexts;
    return pOld;
}

std::string FormatItemStatText(const char* pszText, const CItem* pItem, CQVarObject* pDefinition)
{
    CQVarObject* pFirst = s_pStatTextContexts ? s_pStatTextContexts->GetFirstContext() : nullptr;
    CQVarObject* pSecond = s_pStatTextContexts ? s_pStatTextContexts->GetSecondContext() : nullptr;
    return FormatStatTextWith(pszText, pItem, pDefinition, pFirst, pSecond);
}

std::string FormatStatTextWith(const char* pszText, const CItem* pItem, CQVarObject* pDefinition,
                               CQVarObject* pFirst, CQVarObject* pSecond)
{
    std::string s = pszText ? pszText : "";
    // Each pass handles the names present when it reaches them; names inside inserted values wait
    // for the next pass. The pass limit ends values that refer to each other in a circle.
    for (int iPass = 0; iPass < kStatTextMaxPasses; ++iPass) {
        bool bReplaced = false;
        size_t i = 0;
        while ((i = s.find('[', i)) != std::string::npos && s.size() <= kStatTextMaxLength) {
            // An escaped bracket is stepped over, and its backslash stays in the result.
            if (i > 0 && s[i - 1] == '\\') {
                ++i;
                continue;
            }
            // Without a closing bracket the name runs to the end of the text, and a match would
            // replace all of that.
            const size_t uClose = s.find(']', i + 1);
            const std::string strName = s.substr(i + 1, uClose == std::string::npos ? std::string::npos : uClose - i - 1);
            size_t uEnd = uClose == std::string::npos ? s.size() : uClose + 1;
            std::string strWith;
            bool bFound = false;
            TFixp xValue{};
            std::string strValue;
            std::unique_ptr<CQVariant> pLevelled = StatTextValue(pDefinition, strName);
            const maplevel* pLevel = pLevelled ? maplevel::DynamicCast(pLevelled.get()) : nullptr;
            // A level range is tried first, since its display depends on the item. For a range of
            // 10 to 30, no item gives "?", an item without a level gives "10..30", and a levelled
            // item gives its interpolated value followed by " (10..30)".
            if (pLevel) {
                const int iLow = FixpToIntTrunc(pLevel->m_axValues[0]);
                const int iHigh = FixpToIntTrunc(pLevel->m_axValues[1]);
                if (!pItem)
                    strWith = "?";
                else if (pItem->GetLevel() == CItem::NO_LEVEL)
                    strWith = std::to_string(iLow) + ".." + std::to_string(iHigh);
                else
                    strWith = std::to_string(FixpToIntTrunc(InterpolateByLevel(pItem->GetLevel(), 0, 4,
                                                                               pLevel->m_axValues[0],
                                                                               pLevel->m_axValues[1]))) +
                              " (" + std::to_string(iLow) + ".." + std::to_string(iHigh) + ")";
                bFound = true;
            } else if (!pItem && StatTextFixp(pDefinition, strName, xValue)) {
                strWith = s_pszStatTextBright + std::to_string(FixpToInt(xValue)) + s_pszStatTextEnd;
                bFound = true;
            } else if (strName.compare(0, 5, "stat:") != 0) {
                // The first source that has the name wins, so the definition hides equal names in
                // the two contexts.
                bFound = StatValueText(pDefinition, strName, strValue) || StatValueText(pFirst, strName, strValue) ||
                         StatValueText(pSecond, strName, strValue);
                // uEnd is the position just after "]", so this looks at the character that follows
                // the placeholder.
                const bool bPercent = bFound && uEnd < s.size() && s[uEnd] == '%';
                const std::string strShown = bPercent ? StatTextPercentValue(strValue) : strValue;
                if (bFound && pItem && pItem->GetLevel() != CItem::NO_LEVEL && strName.compare(0, 6, "stats.") == 0) {
                    // A stat the item lacks leaves the placeholder.
                    const CQSID sidStat(strName.c_str() + 6, false);
                    const CItem::TStat* pStat = sidStat.IsNull() ? nullptr : pItem->FindStat(sidStat);
                    bFound = pStat != nullptr;
                    if (pStat) {
                        // A non-zero absolute amount takes precedence over the percentage. With an
                        // absolute 5 and a definition value of "3/7", the text shows a bright "5"
                        // and then a dim " (3/7)"; when "%" follows the placeholder it shows "5%"
                        // and " (3%/7%)".
                        const std::string strStat = pStat->m_fAbsolute != 0.0f
                                                        ? StatTextNumber(pStat->m_fAbsolute) + (bPercent ? "%" : "")
                                                        : StatTextNumber(pStat->m_fPercent) + "%";
                        strWith = s_pszStatTextBright + strStat + s_pszStatTextEnd + s_pszStatTextDim + " (" +
                                  strShown + ")" + s_pszStatTextEnd;
                    }
                } else if (bFound) {
                    strWith = s_pszStatTextDim + strShown + s_pszStatTextEnd;
                }
                // The value already carries its percent signs, so the one in the text is replaced
                // too; otherwise it would appear twice.
                if (bFound && bPercent)
                    ++uEnd;
            } else if (StatValueText(pSecond, strName.substr(5), strValue)) {
                // Only the leading integer is shown, so "12.7" gives "12". A result of 0 shows the
                // text itself, which keeps "0.5" and plain words readable.
                const long iValue = std::strtol(strValue.c_str(), nullptr, 10);
                strWith = s_pszStatTextBright + (iValue != 0 ? std::to_string(iValue) : strValue) + s_pszStatTextEnd;
                bFound = true;
            }
            if (!bFound) {
                // Moves on by one character only, so a bracket inside the unknown name still gets
                // its turn: in "[a[b]", "[b]" is tried next.
                ++i;
                continue;
            }
            s.replace(i, uEnd - i, strWith);
            // Skipping the inserted text keeps a value that names itself from being expanded
            // endlessly within one pass.
            i += strWith.size();
            bReplaced = true;
        }
        if (!bReplaced || s.size() > kStatTextMaxLength)
            break;
    }
    return s;
}

void PushAbilitiesTable(lua_State* L, CQVarTree* pAbilities, TAbilityStatsFilter pfnFilter, Actor* pActor)
{
    PushItemAbilitiesTable(L, nullptr, pAbilities, pfnFilter, pActor);
}

void PushItemAbilitiesTable(lua_State* L, const CItem* pOwnerItem, CQVarTree* pAbilities,
                            TAbilityStatsFilter pfnFilter, Actor* pActor)
{
    static const CQSID s_sidActive("active", true);
    static const CQSID s_sidName("name", true);
    static const CQSID s_sidText("text", true);
    static const CQSID s_sidIcon("icon", true);
    // Pushed before the null check, so the caller finds one table on the stack even without a
    // list.
    lua_newtable(L);
    if (!pAbilities)
        return;
    int n = 0;
    for (int i = 0; i < pAbilities->GetItemCount(); ++i) {
        const TVarTreeItem* pItem = pAbilities->GetItem(i);
        const char* pszId = pItem ? pItem->m_sidName.GetTextPointer() : nullptr;
        if (!pszId || !*pszId || *pszId == '%')
            continue;
        if (pfnFilter && !pfnFilter(pItem->m_sidName, pActor))
            continue;
        CQVarObjectPtr spDef = pAbilities->GetChild(pItem->m_sidName, false);
        if (!pItem->m_pSubtree) {
            // A plain entry stands for the database entry it names (or of
            // its own name).
            str kName;
            // The entry's value names the database entry; with no value the entry's own id is
            // used. An unknown name leaves spDef null and the ability is left out.
            CQString strEntry = pAbilities->GetVar(pItem->m_sidName, kName) ? kName.ToValueText() : CQString(pszId);
            const CQSID sidEntry = CQSID(strEntry.GetText(), false);
            spDef = g_Data && g_Data->GetRoot() && !sidEntry.IsNull() ? g_Data->GetRoot()->GetChild(sidEntry, false)
                                                                      : CQVarObjectPtr();
        }
        if (!spDef)
            continue;
        // Starts at 1 so that a definition without "active" counts as active.
        int iActive = 1;
        if (spDef->GetInt(s_sidActive, iActive) && iActive == 0)
            continue;
        lua_newtable(L);
        lua_pushstring(L, pszId);
        lua_setfield(L, -2, "id");
        CQString strName;
        // Without a name the field is not set, and the script reads nil.
        if (spDef->GetStr(strName, s_sidName) && !strName.IsEmpty()) {
            lua_pushstring(L, strName.GetText());
            lua_setfield(L, -2, "name");
        }
        CQString strText;
        spDef->GetStr(strText, s_sidText);
        // Without an item no contexts are passed, so only names from the ability's own definition
        // are filled in and "[stat:N]" stays.
        const std::string strFormatted = pOwnerItem ? FormatItemStatText(strText.GetText(), pOwnerItem, spDef.Get())
                                               : FormatStatText(strText.GetText(), spDef.Get());
        lua_pushstring(L, strFormatted.c_str());
        lua_setfield(L, -2, "text");
        int aiIcon[2] = {0, 0};
        spDef->GetInt2(s_sidIcon, aiIcon);
        // The icon is a column and row in a grid of 16-unit cells: {2, 3} gives the rectangle 32,
        // 48, 48, 64. On failure nil is pushed, because lua_setfield needs a value to pop.
        if (!lrect(16 * aiIcon[0], 16 * aiIcon[1], 16 * aiIcon[0] + 16, 16 * aiIcon[1] + 16).ToLua(L))
            lua_pushnil(L);
        lua_setfield(L, -2, "icon");
        // n grows only for accepted abilities, so the array has no gaps. The call pops the entry
        // and leaves the list on top for the next round.
        lua_rawseti(L, -2, ++n);
    }
}
