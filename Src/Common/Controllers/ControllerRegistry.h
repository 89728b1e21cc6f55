#pragma once
// The registry of automatic controller rules: one static entry per rule,
// kept in a list ordered by class name (bytes compared as unsigned, so a
// prefix sorts first and upper case before lower case). The list is filled
// while static objects are initialised and only read afterwards: when a
// world object's model is ready, every rule runs on it, head first.
//
// A controller's file registers its rule in one line at its bottom:
//   QCONTROLLER_REGISTER_RULE(CConditionsController, &CConditionsController::CreateByRule)
#include <cstddef>

class CWorldObject;

struct TControllerRegistration
{
    const char* m_pszClassName;
    // True when the rule applied to the object; the walk ignores it.
    bool (*m_pfnRule)(CWorldObject* pObject);
    TControllerRegistration* m_pNext;
};

// The head of the list; null at process start.
extern TControllerRegistration* ControllerRegistry;

// Inserts before the first entry whose name is greater than or equal to the
// entry's own (so among equal names the later registration comes first).
// The same entry must not be registered twice.
void InsertControllerRegistration(TControllerRegistration*& rpHead, TControllerRegistration* pEntry);
// InsertControllerRegistration into ControllerRegistry.
void RegisterController(TControllerRegistration* pEntry);
// Byte-wise order of two class names as unsigned 8-bit values: < 0, 0, > 0.
int CompareControllerNames(const char* pszA, const char* pszB);
// Calls every entry's rule with the object, from the head to the end; the
// results are ignored. True.
bool WalkControllerRegistry(CWorldObject* pObject, const TControllerRegistration* pHead = ControllerRegistry);

// The classes that have an automatic rule, in table order.
enum : int { CONTROLLER_RULE_CLASS_COUNT = 7 };
extern const char* const g_apszControllerRuleClasses[CONTROLLER_RULE_CLASS_COUNT];

// The start-up check: the number of rule classes whose registration count is
// wrong. A class that is built (has a class record; pfnIsBuilt decides, by
// default FindClassByName) must have exactly one entry, one that is not built
// none.
int CountMissingControllerRules(const TControllerRegistration* pHead = ControllerRegistry,
                                bool (*pfnIsBuilt)(const char* pszClassName) = nullptr);

// A static entry that links itself at start-up.
struct CQControllerRuleRegistrar
{
    CQControllerRuleRegistrar(const char* pszClassName, bool (*pfnRule)(CWorldObject*))
        : m_Entry{pszClassName, pfnRule, nullptr}
    {
        RegisterController(&m_Entry);
    }
    CQControllerRuleRegistrar(const CQControllerRuleRegistrar&) = delete;
    CQControllerRuleRegistrar& operator=(const CQControllerRuleRegistrar&) = delete;

    TControllerRegistration m_Entry;
};

// Named after the class, so that files batched into one unit never clash.
#define QCONTROLLER_REGISTER_RULE(ClassName, pfnRule) \
    static CQControllerRuleRegistrar s_ControllerRule_##ClassName(#ClassName, pfnRule);
