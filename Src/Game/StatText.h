#pragma once
// Description texts with statistic values (FormatStatText) and the script
// table of a list of abilities (PushAbilitiesTable), for the interface's
// tooltips and statistics.
#include <string>

#include "library/foundation/CQSID.h"

struct lua_State;
class Actor;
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

// Whether an ability of the list goes into the table.
using TAbilityStatsFilter = bool (*)(const CQSID& sidAbility, Actor* pActor);

// Pushes an array of the list's abilities (entries beginning "%" and those
// whose definition has "active" 0 are left out; a filter may refuse), each
// {id, name, text, icon}.
void PushAbilitiesTable(lua_State* L, CQVarTree* pAbilities, TAbilityStatsFilter pfnFilter, Actor* pActor);
