#pragma once
// Description texts with statistic values (FormatStatText) and the script
// table of a list of abilities (PushAbilitiesTable), for the interface's
// tooltips and statistics.
#include <string>

#include "library/foundation/CQSID.h"

struct lua_State;
class Actor;
class CItem;
class CQVarObject;
class CQVarTree;

// Replaces each "[N]" not preceded by "\" with N's value: a number of
// pDefinition as an integer; else the value text of N in pDefinition, then
// pFirst, then pSecond (a "%" right after "]" marks it as a percentage);
// "[stat:N]" reads N in pSecond. Unknown names stay. Passes repeat until
// one replaces nothing; the expansion is bounded, so a value naming itself
// ends.
std::string FormatStatText(const char* pszText, CQVarObject* pDefinition, CQVarObject* pFirst = nullptr,
                           CQVarObject* pSecond = nullptr);
// The same with an item: "[N]" of a `maplevel` value shows it at the item's
// level with its range ("?" without an item); a number of the definition is
// bright only without an item; "[stats.S]" of an item with a level shows the
// item's stat S before the value (a stat it lacks leaves the placeholder).
std::string FormatStatTextWith(const char* pszText, const CItem* pItem, CQVarObject* pDefinition,
                               CQVarObject* pFirst, CQVarObject* pSecond);

// The interface's two text contexts that item texts fall back on.
class IStatTextContexts
{
public:
    virtual ~IStatTextContexts() = default;
    // Either may be null.
    virtual CQVarObject* GetFirstContext() = 0;
    virtual CQVarObject* GetSecondContext() = 0;
};
// Not owned; null: no contexts. Returns the previous one.
IStatTextContexts* SetStatTextContexts(IStatTextContexts* pContexts);
// FormatStatTextWith over the installed contexts.
std::string FormatItemStatText(const char* pszText, const CItem* pItem, CQVarObject* pDefinition);

// Whether an ability of the list goes into the table.
using TAbilityStatsFilter = bool (*)(const CQSID& sidAbility, class Actor* pActor);

// Pushes an array of the list's abilities (entries beginning "%" and those
// whose definition has "active" 0 are left out; a filter may refuse), each
// {id, name, text, icon}.
void PushAbilitiesTable(lua_State* L, CQVarTree* pAbilities, TAbilityStatsFilter pfnFilter, class Actor* pActor);
// The same for an item's abilities: their texts see the item.
void PushItemAbilitiesTable(lua_State* L, const CItem* pItem, CQVarTree* pAbilities,
                            TAbilityStatsFilter pfnFilter = nullptr, class Actor* pActor = nullptr);
