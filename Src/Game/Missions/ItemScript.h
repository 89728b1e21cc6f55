#pragma once
// The script type "item": a small read-only userdata holding an item's
// level, seed and template name, which answers what scripts ask of the
// item through the registry's metatable "item". A value holds no pointer:
// every use makes the item afresh through the installed item maker and
// deletes it afterwards, so a value stays valid across database reloads.
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"

struct lua_State;
class CQSID;

// What the script type asks of an item; the item subsystem answers it.
class IScriptItem
{
public:
    struct TStat
    {
        CQString m_strTarget;   // empty: the record has no target
        CQString m_strName;
        float m_fPercent = 0.0f;
        float m_fAbsolute = 0.0f;
    };
    struct TRequirement
    {
        CQString m_strTemplate;
        int m_iLevel = 0;
    };

    virtual ~IScriptItem() = default;
    // The template's own value of the key ("name", "text") as text; false
    // when it has none.
    virtual bool GetTemplateText(const char* pszKey, CQString& out) = 0;
    // The text with its placeholders expanded for this item and its
    // template's definition.
    virtual CQString FormatStatText(const char* pszText) = 0;
    virtual CQString GetRace() = 0;
    virtual int GetQuality() = 0;
    virtual int GetCost() = 0;
    virtual CQString GetColor() = 0;
    virtual CQString GetType() = 0;
    virtual int GetPriceAdd() = 0;
    virtual std::vector<CQString> GetRepositories() = 0;
    // The stat records in record order.
    virtual std::vector<TStat> GetStats() = 0;
    virtual std::vector<CQString> GetTargetDefs() = 0;
    virtual std::vector<TRequirement> GetRequirements() = 0;
    // Pushes the table of the item's abilities; false (nothing pushed) when
    // it has none.
    virtual bool PushAbilities(lua_State* L) = 0;
};

class IScriptItemMaker
{
public:
    virtual ~IScriptItemMaker() = default;
    // A new item (the caller deletes it) of the template at the level (255:
    // none) with the seed; null when it cannot be made.
    virtual IScriptItem* CreateItem(uint8_t ucLevel, int32_t iSeed, const CQSID& sidTemplate) = 0;
};

// Not owned; null leaves every value without an item. Returns the previous
// one. The game's maker (below) is installed from the start.
IScriptItemMaker* SetScriptItemMaker(IScriptItemMaker* pMaker);
// The maker of the game's items: CItem::Create of the database's templates.
IScriptItemMaker& GameScriptItemMaker();
// items.EnumTemplates: one table per template of the database, by name.
int ScriptEnumItemTemplates(lua_State* L);

// The registry's metatable "item": "__typename", "__metatable" (scripts
// neither read nor replace it), "__tostring", "__index" and "__newindex".
void RegisterItemMetatable(lua_State* L);
// A new "item" value.
void PushItem(lua_State* L, uint8_t ucLevel, int32_t iSeed, const char* pszTemplate);
// The item of an "item" value (a full userdata whose metatable is the
// registry's "item" and whose block holds level, seed and a name ended
// inside it), made anew; null for any other value, a light userdata among
// them, or when it cannot be made. The caller deletes it.
IScriptItem* ToItem(lua_State* L, int iIndex);
