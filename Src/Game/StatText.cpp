/*
 * Expands bracketed references in description texts and builds the Lua array that describes a list
 * of abilities. FormatStatText rewrites the text in passes: each reference is looked up in up to
 * three variable objects, wrapped in a colour tag and put in place, and the next pass expands
 * references the inserted values brought along. PushAbilitiesTable resolves each list entry to a
 * definition, runs its text through FormatStatText and leaves the finished table on the Lua stack.
 */
#include "Src/Game/StatText.h"

#include <lua.hpp>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "Src/Common/CData.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Passes, and the text's length, past which the expansion stops.
constexpr int kStatTextMaxPasses = 16;
// Tested before each replacement, so the result can run past this by the last value inserted.
constexpr size_t kStatTextMaxLength = 64 * 1024;

// Bright marks whole numbers of the definition and "[stat:N]" values, dim marks other values. The
// tags hold no "[", so later passes don't take them for references.
const char* const s_pszStatTextBright = "<color=0,255,0,255>";
const char* const s_pszStatTextDim = "<color=0,150,0,255>";
const char* const s_pszStatTextEnd = "</color>";

// The value's text; for a text value its characters as they stand.
bool StatValueText(CQVarObject* pVars, const std::string& strName, std::string& out)
{
    if (!pVars || strName.empty())
        return false;
    const CQSID sidName = CQSID(strName.c_str(), false);
    if (sidName.IsNull())
        return false;
    std::unique_ptr<CQVariant> pValue(pVars->CloneVar(sidName));
    if (!pValue)
        return false;
    // The raw characters are kept, so a text value holding "[M]" is expanded in the next pass.
    if (const str* pText = str::DynamicCast(pValue.get())) {
        out = pText->m_Text.GetText();
    } else if (const fixp* pFixp = fixp::DynamicCast(pValue.get())) {
        // The shortest decimal that reads back as the same number.
        char acDigits[32];
        // to_chars writes no terminating zero, which is why the string is built from the end
        // pointer.
        const auto kEnd = std::to_chars(acDigits, acDigits + sizeof(acDigits), FixpDetail::ToFloat(pFixp->m_xValue));
        out.assign(acDigits, kEnd.ptr);
    } else
        out = pValue->ToValueText().GetText();
    return true;
}

// Succeeds just for a fixp value and otherwise leaves out untouched, so the caller can fall back
// to the value's text.
bool StatTextFixp(CQVarObject* pVars, const std::string& strName, TFixp& out)
{
    if (!pVars || strName.empty())
        return false;
    const CQSID sidName = CQSID(strName.c_str(), false);
    if (sidName.IsNull())
        return false;
    std::unique_ptr<CQVariant> pValue(pVars->CloneVar(sidName));
    const fixp* pFixp = pValue ? fixp::DynamicCast(pValue.get()) : nullptr;
    if (!pFixp)
        return false;
    out = pFixp->m_xValue;
    return true;
}

// "%" before each character that is not a digit, and one at the end.
std::string StatTextPercentValue(const std::string& s)
{
    // A range gets a sign on both ends: "10-20" becomes "10%-20%", while "15" becomes "15%".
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
    std::string s = pszText ? pszText : "";
    for (int iPass = 0; iPass < kStatTextMaxPasses; ++iPass) {
        bool bReplaced = false;
        size_t i = 0;
        while ((i = s.find('[', i)) != std::string::npos && s.size() <= kStatTextMaxLength) {
            // An escaped bracket is skipped in every pass, and its backslash stays in the result.
            if (i > 0 && s[i - 1] == '\\') {
                ++i;
                continue;
            }
            const size_t uClose = s.find(']', i + 1);
            // Without a closing bracket the name runs to the end of the text.
            const std::string strName = s.substr(i + 1, uClose == std::string::npos ? std::string::npos : uClose - i - 1);
            size_t uEnd = uClose == std::string::npos ? s.size() : uClose + 1;
            std::string strWith;
            bool bFound = false;
            TFixp xValue{};
            std::string strValue;
            if (StatTextFixp(pDefinition, strName, xValue)) {
                strWith = s_pszStatTextBright + std::to_string(FixpToInt(xValue)) + s_pszStatTextEnd;
                bFound = true;
            } else if (strName.compare(0, 5, "stat:") != 0) {
                bFound = StatValueText(pDefinition, strName, strValue) || StatValueText(pFirst, strName, strValue) ||
                         StatValueText(pSecond, strName, strValue);
                if (bFound) {
                    // The "%" after the bracket is consumed here because StatTextPercentValue
                    // writes its own. After a bright number it is left in the text, behind the
                    // closing tag.
                    const bool bPercent = uEnd < s.size() && s[uEnd] == '%';
                    if (bPercent)
                        ++uEnd;
                    strWith = s_pszStatTextDim + (bPercent ? StatTextPercentValue(strValue) : strValue) + s_pszStatTextEnd;
                }
            } else if (StatValueText(pSecond, strName.substr(5), strValue)) {
                // strtol keeps the leading integer, so "12.5" shows as 12. A result of 0 shows the
                // original text instead, which preserves "0.5" and words.
                const long iValue = std::strtol(strValue.c_str(), nullptr, 10);
                strWith = s_pszStatTextBright + (iValue != 0 ? std::to_string(iValue) : strValue) + s_pszStatTextEnd;
                bFound = true;
            }
            // Only the bracket is stepped over, so in "[x[N]" the inner "[N]" still gets its turn.
            if (!bFound) {
                ++i;
                continue;
            }
            s.replace(i, uEnd - i, strWith);
            // Inserted text is skipped until the next pass. A value naming itself therefore grows
            // by one level a pass instead of looping here.
            i += strWith.size();
            bReplaced = true;
        }
        if (!bReplaced || s.size() > kStatTextMaxLength)
            break;
    }
    return s;
}

// Leaves exactly one new table on the stack, an empty one for a null list.
void PushAbilitiesTable(lua_State* L, CQVarTree* pAbilities, TAbilityStatsFilter pfnFilter, Actor* pActor)
{
    static const CQSID s_sidActive("active", true);
    static const CQSID s_sidName("name", true);
    static const CQSID s_sidText("text", true);
    static const CQSID s_sidIcon("icon", true);
    lua_newtable(L);
    if (!pAbilities)
        return;
    // Counts accepted entries apart from i, so skipped ones leave no holes in the Lua array.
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
            CQString strEntry = pAbilities->GetVar(pItem->m_sidName, kName) ? kName.ToValueText() : CQString(pszId);
            const CQSID sidEntry = CQSID(strEntry.GetText(), false);
            spDef = g_Data && g_Data->GetRoot() && !sidEntry.IsNull() ? g_Data->GetRoot()->GetChild(sidEntry, false)
                                                                      : CQVarObjectPtr();
        }
        if (!spDef)
            continue;
        int iActive = 1;
        // A definition without "active" counts as active.
        if (spDef->GetInt(s_sidActive, iActive) && iActive == 0)
            continue;
        lua_newtable(L);
        lua_pushstring(L, pszId);
        lua_setfield(L, -2, "id");
        CQString strName;
        if (spDef->GetStr(strName, s_sidName) && !strName.IsEmpty()) {
            lua_pushstring(L, strName.GetText());
            lua_setfield(L, -2, "name");
        }
        CQString strText;
        spDef->GetStr(strText, s_sidText);
        lua_pushstring(L, FormatStatText(strText.GetText(), spDef.Get()).c_str());
        lua_setfield(L, -2, "text");
        int aiIcon[2] = {0, 0};
        spDef->GetInt2(s_sidIcon, aiIcon);
        // The icon is a column and row of 16-unit cells: {2, 3} gives the rectangle 32, 48, 48,
        // 64. When ToLua fails, nil is pushed so that lua_setfield still has a value to pop.
        if (!lrect(16 * aiIcon[0], 16 * aiIcon[1], 16 * aiIcon[0] + 16, 16 * aiIcon[1] + 16).ToLua(L))
            lua_pushnil(L);
        lua_setfield(L, -2, "icon");
        lua_rawseti(L, -2, ++n);
    }
}
