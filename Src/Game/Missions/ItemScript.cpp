// The script type "item" and its metatable.
#include "Src/Game/Missions/ItemScript.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/Items.h"
#include "Src/Game/Data/StatText.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptReg.h"

namespace
{
// The registry key of the metatable. ReadItemFields recognises an item by that table, so
// registering, pushing and reading must share this name.
const char* const kItemTypeName = "item";
// Level byte, 32-bit seed, then the template name and its zero byte.
constexpr size_t kItemHeader = 5;

// Taken through a function with a local static, so the maker exists whichever file's statics are
// set up first.
IScriptItemMaker* s_pItemMaker = &GameScriptItemMaker();

struct TItemFields
{
    uint8_t m_ucLevel = 255;
    int32_t m_iSeed = 0;
    const char* m_pszTemplate = nullptr;
};

// The three fields of the value at the index; false when it is no item.
bool ReadItemFields(lua_State* L, int iIndex, TItemFields& out)
{
    // Only a full userdata: its block's size is known. A light userdata
    // could point anywhere.
    if (lua_type(L, iIndex) != LUA_TUSERDATA)
        return false;
    // This C call sees the real metatable despite the "__metatable" field, which only affects
    // scripts.
    if (!lua_getmetatable(L, iIndex))
        return false;
    luaL_getmetatable(L, kItemTypeName);
    const bool bItem = lua_rawequal(L, -1, -2) != 0;
    // Removes both metatables again, so a negative index means the same value as before in the
    // calls that follow.
    lua_pop(L, 2);
    const auto* pBlock = static_cast<const char*>(lua_touserdata(L, iIndex));
    if (!bItem || !pBlock)
        return false;
    // The name must end inside the block.
    const size_t uSize = lua_objlen(L, iIndex);
    // A block of 5 bytes or fewer has no room even for the zero byte of an empty name. Without a
    // zero byte inside the block, later string reads would run past its end.
    if (uSize <= kItemHeader || !std::memchr(pBlock + kItemHeader, 0, uSize - kItemHeader))
        return false;
    out.m_ucLevel = static_cast<uint8_t>(pBlock[0]);
    // The seed starts at offset 1, which is not aligned for a 32-bit number, so it is copied
    // bytewise.
    std::memcpy(&out.m_iSeed, pBlock + 1, sizeof(int32_t));
    // Points into the userdata block and not to a copy, so it is valid only while Lua keeps that
    // value alive.
    out.m_pszTemplate = pBlock + kItemHeader;
    return true;
}

bool SameText(const CQString& a, const CQString& b)
{
    return std::strcmp(a.GetText() ? a.GetText() : "", b.GetText() ? b.GetText() : "") == 0;
}

void PushText(lua_State* L, const CQString& str)
{
    lua_pushstring(L, str.GetText() ? str.GetText() : "");
}

// The localised text "<template>.<key>", else the template's own value,
// through the stat-text formatter; false when neither exists.
bool PushItemText(lua_State* L, IScriptItem& kItem, const char* pszTemplate, const char* pszKey)
{
    CQString strText;
    if (g_Texts) {
        const std::string strName = std::string(pszTemplate) + "." + pszKey;
        CQStringW strLocal;
        g_Texts->GetText(strLocal, strName.c_str(), 0);
        strText = CQString::FromUtf16(strLocal);
    }
    // An empty localised text counts as missing and falls back to the template.
    if (strText.IsEmpty() && !kItem.GetTemplateText(pszKey, strText))
        return false;
    PushText(L, kItem.FormatStatText(strText.GetText() ? strText.GetText() : ""));
    return true;
}

// Leaves one new table on the stack, filled from index 1 as Lua arrays are; an empty vector gives
// an empty table.
void PushTextArray(lua_State* L, const std::vector<CQString>& vec)
{
    lua_createtable(L, static_cast<int>(vec.size()), 0);
    for (size_t i = 0; i < vec.size(); ++i) {
        PushText(L, vec[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// One table per distinct target (at most 10, in record order) named by it,
// holding {val, desc} per record of that target.
void PushGroupedStats(lua_State* L, const std::vector<IScriptItem::TStat>& vecStats)
{
    // The first pass collects the targets, the second the records of each. Records for A, B, A
    // give two tables: A with entries 1 and 2, and B with entry 1.
    std::vector<CQString> vecTargets;
    for (const IScriptItem::TStat& k : vecStats) {
        // Records without a target are left out. Once ten targets are known no new one is added,
        // but the second pass still finds later records of those ten.
        if (k.m_strTarget.IsEmpty() || vecTargets.size() >= 10)
            continue;
        bool bKnown = false;
        for (const CQString& s : vecTargets)
            bKnown = bKnown || SameText(s, k.m_strTarget);
        if (!bKnown)
            vecTargets.push_back(k.m_strTarget);
    }
    lua_createtable(L, static_cast<int>(vecTargets.size()), 0);
    for (size_t t = 0; t < vecTargets.size(); ++t) {
        lua_newtable(L);
        PushText(L, vecTargets[t]);
        lua_setfield(L, -2, "name");
        int n = 0;
        for (const IScriptItem::TStat& k : vecStats) {
            if (!SameText(k.m_strTarget, vecTargets[t]))
                continue;
            char acValue[64];
            // A percentage other than zero wins over the absolute value. 12.5 percent becomes
            // "12.5%", and an absolute 3 becomes "3".
            if (k.m_fPercent != 0.0f)
                std::snprintf(acValue, sizeof(acValue), "%g%%", static_cast<double>(k.m_fPercent));
            else
                std::snprintf(acValue, sizeof(acValue), "%g", static_cast<double>(k.m_fAbsolute));
            lua_newtable(L);
            lua_pushstring(L, acValue);
            lua_setfield(L, -2, "val");
            PushText(L, k.m_strName);
            lua_setfield(L, -2, "desc");
            // The records take the number keys of the same table that holds "name", so a script
            // can walk them as an array.
            lua_rawseti(L, -2, ++n);
        }
        lua_rawseti(L, -2, static_cast<int>(t + 1));
    }
}

// Has to match the branches of PushItemMember. A key listed here without a branch there pushes
// nothing and reads as no result, while a branch whose key is not listed is never reached, because
// ItemIndex raises an error first.
const char* const kItemKeys[] = {"id",     "text",     "name", "race",  "level",   "quality",   "bpcost", "color",
                                 "type",   "priceAdd", "repo", "stats", "targets", "abilities", "reqs"};

bool IsItemKey(const char* pszKey)
{
    for (const char* psz : kItemKeys)
        if (pszKey && std::strcmp(psz, pszKey) == 0)
            return true;
    return false;
}

// The value of one of the keys above; false when it gives no result.
bool PushItemMember(lua_State* L, IScriptItem& kItem, const TItemFields& kFields, const char* pszKey)
{
    const std::string strKey(pszKey);
    if (strKey == "id") {
        lua_pushstring(L, kFields.m_pszTemplate);
    } else if (strKey == "text" || strKey == "name") {
        // The key doubles as the suffix of the text name, so "name" looks up "<template>.name".
        return PushItemText(L, kItem, kFields.m_pszTemplate, pszKey);
    } else if (strKey == "race") {
        PushText(L, kItem.GetRace());
    } else if (strKey == "level") {
        lua_pushnumber(L, kFields.m_ucLevel);
    } else if (strKey == "quality") {
        lua_pushnumber(L, kItem.GetQuality());
    } else if (strKey == "bpcost") {
        lua_pushnumber(L, kItem.GetCost());
    } else if (strKey == "color") {
        PushText(L, kItem.GetColor());
    } else if (strKey == "type") {
        PushText(L, kItem.GetType());
    } else if (strKey == "priceAdd") {
        lua_pushnumber(L, kItem.GetPriceAdd());
    } else if (strKey == "repo") {
        const std::vector<CQString> vecRepositories = kItem.GetRepositories();
        // No repositories gives no result at all, whereas "stats", "targets" and "reqs" give an
        // empty table.
        if (vecRepositories.empty())
            return false;
        PushTextArray(L, vecRepositories);
    } else if (strKey == "stats") {
        PushGroupedStats(L, kItem.GetStats());
    } else if (strKey == "targets") {
        // Built as a set: each target name is a key with the value 1, so a script can test for a
        // name directly and duplicates collapse.
        lua_newtable(L);
        for (const CQString& s : kItem.GetTargetDefs()) {
            lua_pushnumber(L, 1);
            lua_setfield(L, -2, s.GetText() ? s.GetText() : "");
        }
    } else if (strKey == "abilities") {
        return kItem.PushAbilities(L);
    } else if (strKey == "reqs") {
        lua_newtable(L);
        int n = 0;
        for (const IScriptItem::TRequirement& k : kItem.GetRequirements()) {
            const char* pszTemplate = k.m_strTemplate.GetText() ? k.m_strTemplate.GetText() : "";
            const uint8_t ucLevel = static_cast<uint8_t>(k.m_iLevel);
            // Made only to find out whether the required item exists, and deleted at the end of
            // the round. What the script receives is the plain userdata pushed below.
            std::unique_ptr<IScriptItem> pRequired(
                s_pItemMaker ? s_pItemMaker->CreateItem(ucLevel, 0, CQSID(pszTemplate, true)) : nullptr);
            if (!pRequired)
                continue;
            PushItem(L, ucLevel, 0, pszTemplate);
            // The counter moves only for items that could be made, so skipped requirements leave
            // no holes in the array.
            lua_rawseti(L, -2, ++n);
        }
    }
    return true;
}

int ItemToString(lua_State* L)
{
    TItemFields k;
    if (!ReadItemFields(L, 1, k))
        return 0;
    // Gives template, level and seed: template "abc" at level 5 with seed 0 reads "abc:5:0".
    lua_pushfstring(L, "%s:%d:%d", k.m_pszTemplate, static_cast<int>(k.m_ucLevel), static_cast<int>(k.m_iSeed));
    return 1;
}

int ItemNewIndex(lua_State* L)
{
    return luaL_error(L, "'item' user data is read only!");
}

// Builds a temporary item for each access and deletes it on return. Even "id" and "level", which
// come from the block itself, give no result when the item cannot be made.
int ItemIndex(lua_State* L)
{
    TItemFields kFields;
    if (!ReadItemFields(L, 1, kFields))
        return 0;
    // The type is tested first because lua_tostring also accepts numbers and converts them in
    // place. A key that is no string becomes null and ends in the error below.
    const char* pszKey = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    std::unique_ptr<IScriptItem> pItem(ToItem(L, 1));
    if (!pItem)
        return 0;
    if (!IsItemKey(pszKey)) {
        // Deleted first: the error does not return here.
        pItem.reset();
        return luaL_error(L, "invalid 'item' member accessed");
    }
    // The stack height is compared as well, because a member may report success without pushing
    // anything. Returning 1 then would hand the script an unrelated stack value.
    const int iTop = lua_gettop(L);
    const bool bPushed = PushItemMember(L, *pItem, kFields, pszKey);
    return bPushed && lua_gettop(L) > iTop ? 1 : 0;
}
}  // namespace

// Returns the previous maker so that a caller can put it back. The maker is not owned. With null
// set, no item can be made: member reads give nothing and ToItem returns null.
IScriptItemMaker* SetScriptItemMaker(IScriptItemMaker* pMaker)
{
    IScriptItemMaker* pOld = s_pItemMaker;
    s_pItemMaker = pMaker;
    return pOld;
}

void RegisterItemMetatable(lua_State* L)
{
    // Leaves the table on the stack whether or not it existed already, so a repeated call just
    // sets the same fields again. The final pop balances it.
    luaL_newmetatable(L, kItemTypeName);
    lua_pushstring(L, kItemTypeName);
    lua_setfield(L, -2, "__typename");
    // Makes getmetatable return this text to a script and makes setmetatable fail, so scripts
    // cannot swap the handlers.
    lua_pushstring(L, "readonly");
    lua_setfield(L, -2, "__metatable");
    lua_pushcfunction(L, &ItemToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, &ItemIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &ItemNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
}

// Writes the layout that ReadItemFields expects. RegisterItemMetatable must have run on this state
// before, or the value gets no metatable and is not recognised as an item.
void PushItem(lua_State* L, uint8_t ucLevel, int32_t iSeed, const char* pszTemplate)
{
    const char* pszName = pszTemplate ? pszTemplate : "";
    const size_t uName = std::strlen(pszName);
    // The name "abc" needs 5 + 3 + 1 = 9 bytes. The block holds plain bytes that Lua frees itself,
    // so the type needs no "__gc" handler.
    auto* pBlock = static_cast<char*>(lua_newuserdata(L, kItemHeader + uName + 1));
    pBlock[0] = static_cast<char>(ucLevel);
    std::memcpy(pBlock + 1, &iSeed, sizeof(int32_t));
    std::memcpy(pBlock + kItemHeader, pszName, uName + 1);
    luaL_getmetatable(L, kItemTypeName);
    lua_setmetatable(L, -2);
}

// The caller owns the returned object and has to delete it. Null means no maker, no item at the
// index, or a maker that could not create one.
IScriptItem* ToItem(lua_State* L, int iIndex)
{
    TItemFields k;
    if (!s_pItemMaker || !ReadItemFields(L, iIndex, k))
        return nullptr;
    return s_pItemMaker->CreateItem(k.m_ucLevel, k.m_iSeed, CQSID(k.m_pszTemplate, true));
}

//------------------------------------------------------- the game's items

namespace
{
// A null id becomes an empty text, which PushGroupedStats relies on to leave out records without a
// target.
CQString ItemSidText(const CQSID& sidValue)
{
    return sidValue.IsNull() ? CQString() : sidValue.GetText();
}

// An item of the database behind the script type.
class CGameScriptItem : public IScriptItem
{
public:
    explicit CGameScriptItem(CItem* pItem) : m_pItem(pItem) {}
    bool GetTemplateText(const char* pszKey, CQString& out) override
    {
        // A template without a tree has no texts, and PushItemText then gives no result.
        CQVarTree* pTree = m_pItem->GetTemplate()->GetTree();
        return pTree && pTree->GetStr(out, CQSID(pszKey, true));
    }
    CQString FormatStatText(const char* pszText) override
    {
        return CQString(FormatItemStatText(pszText, m_pItem.get(), m_pItem->GetTemplate()->GetTree()).c_str());
    }
    CQString GetRace() override { return ItemSidText(m_pItem->GetRace()); }
    int GetQuality() override { return m_pItem->GetTemplate()->GetQuality(); }
    int GetCost() override { return m_pItem->GetTemplate()->GetCost(); }
    CQString GetColor() override { return ItemSidText(m_pItem->GetColor()); }
    CQString GetType() override { return ItemSidText(m_pItem->GetTemplate()->GetType()); }
    int GetPriceAdd() override { return m_pItem->m_iPriceAdd; }
    std::vector<CQString> GetRepositories() override
    {
        CItemTemplate::TIdList ids;
        m_pItem->GetTemplate()->GetRepos(ids);
        std::vector<CQString> out;
        for (const CQSID& sidId : ids)
            out.push_back(ItemSidText(sidId));
        return out;
    }
    std::vector<TStat> GetStats() override
    {
        std::vector<TStat> out;
        for (const CItem::TStat& stat : m_pItem->GetStats()) {
            TStat k;
            k.m_strTarget = ItemSidText(stat.m_sidTarget);
            k.m_strName = ItemSidText(stat.m_sidStat);
            k.m_fPercent = stat.m_fPercent;
            k.m_fAbsolute = stat.m_fAbsolute;
            out.push_back(k);
        }
        return out;
    }
    std::vector<CQString> GetTargetDefs() override
    {
        CItemTemplate::TIdList ids;
        m_pItem->GetTemplate()->GetTargetDefs(ids);
        std::vector<CQString> out;
        for (const CQSID& sidId : ids)
            out.push_back(ItemSidText(sidId));
        return out;
    }
    std::vector<TRequirement> GetRequirements() override
    {
        CItemTemplate::TRequirementList reqs;
        m_pItem->GetTemplate()->GetRequirements(reqs);
        std::vector<TRequirement> out;
        for (const CItemTemplate::TRequirement& req : reqs)
            out.push_back(TRequirement{ItemSidText(req.m_sidTemplate), req.m_iLevel});
        return out;
    }
    bool PushAbilities(lua_State* L) override
    {
        // Returning false before anything is pushed makes the member read as no result.
        if (!m_pItem->GetAbilities())
            return false;
        PushItemAbilitiesTable(L, m_pItem.get(), m_pItem->GetAbilities());
        return true;
    }

private:
    // Owned: deleting the script item also deletes the database item it wraps.
    std::unique_ptr<CItem> m_pItem;
};

class CGameScriptItemMaker : public IScriptItemMaker
{
public:
    IScriptItem* CreateItem(uint8_t ucLevel, int32_t iSeed, const CQSID& sidTemplate) override
    {
        CItem* pItem = CItem::Create(ucLevel, iSeed, sidTemplate);
        // Ownership of the new item passes to the wrapper, and that of the wrapper to the caller.
        return pItem ? new CGameScriptItem(pItem) : nullptr;
    }
};

void PushIdArray(lua_State* L, const CItemTemplate::TIdList& ids)
{
    lua_createtable(L, static_cast<int>(ids.size()), 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        PushText(L, ItemSidText(ids[i]));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// Its constructor runs at program start and registers the function as "EnumTemplates" under
// "items".
const TScriptRegistrar s_EnumItemTemplates({"items", "EnumTemplates", nullptr, &ScriptEnumItemTemplates, nullptr});
}  // namespace

IScriptItemMaker& GameScriptItemMaker()
{
    static CGameScriptItemMaker s_Maker;
    return s_Maker;
}

// Returns one table keyed by template id, with a description table for each item template that has
// a tree. Without a database the table is empty. It reads the templates directly and creates no
// items.
int ScriptEnumItemTemplates(lua_State* L)
{
    lua_newtable(L);
    if (!g_Data)
        return 1;
    for (CDataRecord* pRecord : g_Data->GetItems()) {
        const CItemTemplate* pTemplate = CItemTemplate::DynamicCast(pRecord);
        CQVarTree* pTree = pTemplate ? pTemplate->GetTree() : nullptr;
        if (!pTree)
            continue;
        lua_newtable(L);
        PushText(L, ItemSidText(pTemplate->GetRace()));
        lua_setfield(L, -2, "race");
        CItemTemplate::TIdList ids;
        // "repo", "color", "type", "stats" and "text" are set only when the template has them, so
        // a script must expect nil there; "race", "quality" and "targets" are set for each entry.
        if (pTemplate->GetRepos(ids) > 0) {
            PushIdArray(L, ids);
            lua_setfield(L, -2, "repo");
        }
        if (pTree->HasVar(CQSID("color", true))) {
            PushText(L, ItemSidText(pTemplate->GetColor()));
            lua_setfield(L, -2, "color");
        }
        lua_pushnumber(L, pTemplate->GetQuality());
        lua_setfield(L, -2, "quality");
        const CQSID sidType = pTemplate->GetType();
        if (!sidType.IsNull()) {
            PushText(L, ItemSidText(sidType));
            lua_setfield(L, -2, "type");
        }
        if (TVarTreeItem* pStats = pTree->FindChild(CQSID("stats", true))) {
            CItemTemplate::TIdList names;
            // Only the names of the entries are listed, not their values. A "stats" entry without
            // a subtree gives an empty array.
            for (int i = 0; pStats->m_pSubtree && i < pStats->m_pSubtree->GetItemCount(); ++i)
                names.push_back(pStats->m_pSubtree->GetItem(i)->m_sidName);
            PushIdArray(L, names);
            lua_setfield(L, -2, "stats");
        }
        // The list still holds the repositories, which must not end up among the targets.
        ids.clear();
        pTemplate->GetTargetDefs(ids);
        PushIdArray(L, ids);
        lua_setfield(L, -2, "targets");
        CQString strText;
        if (pTree->GetStr(strText, CQSID("text", true))) {
            // There is only a template here, so the formatter gets no item and works from the
            // tree. This is the template's own text, without the localised lookup that a script
            // item's "text" tries first.
            lua_pushstring(L, FormatItemStatText(strText.GetText(), nullptr, pTree).c_str());
            lua_setfield(L, -2, "text");
        }
        // Stores the finished entry and pops it, leaving the result table on top for the next
        // round. A second template with the same id would replace the first.
        lua_setfield(L, -2, pTemplate->GetId().GetText().GetText());
    }
    return 1;
}
