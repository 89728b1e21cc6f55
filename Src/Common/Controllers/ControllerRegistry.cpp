/*
 * Keeps controller registrations in a singly linked list sorted by class name and runs their rules
 * on an object in that order. RegisterController links entries into the global list, while the
 * walk and the check take the head as a parameter and so work on any list. The check compares a
 * list with a fixed set of class names that should have rules.
 */
#include "Src/Common/Controllers/ControllerRegistry.h"

#include "library/foundation/CQObject.h"

// Zero-initialised before any static initialiser runs, so registrations of
// every file find it ready.
TControllerRegistration* ControllerRegistry = nullptr;

// The number of names must match the constant: with fewer, the remaining elements would be null
// and the comparison would dereference them.
const char* const g_apszControllerRuleClasses[CONTROLLER_RULE_CLASS_COUNT] = {
    "CAnimationDestructionController", "CAttachmentsController", "CConditionsController",
    "CExplodeDestructionController",   "CLuaController",         "CPhysicsSyncController",
    "CRagdollDestructionController",
};

// Compares as unsigned bytes, so characters above 127 sort after ASCII. A prefix sorts first:
// "CLua" against "CLuaController" ends at 0 - 67 = -67. Neither name may be null.
int CompareControllerNames(const char* pszA, const char* pszB)
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(pszA);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(pszB);
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// The entry itself is linked, not copied, so it must outlive the list. An entry with an equal name
// goes in front of the existing one, both here and in the loop below.
void InsertControllerRegistration(TControllerRegistration*& rpHead, TControllerRegistration* pEntry)
{
    if (!pEntry)
        return;
    if (!rpHead || CompareControllerNames(pEntry->m_pszClassName, rpHead->m_pszClassName) <= 0)
    {
        pEntry->m_pNext = rpHead;
        rpHead = pEntry;
        return;
    }
    TControllerRegistration* pCurrent = rpHead;
    while (pCurrent->m_pNext && CompareControllerNames(pEntry->m_pszClassName, pCurrent->m_pNext->m_pszClassName) > 0)
        pCurrent = pCurrent->m_pNext;
    // The new entry takes over the rest of the list before its predecessor is redirected; the
    // other order would lose that rest.
    pEntry->m_pNext = pCurrent->m_pNext;
    pCurrent->m_pNext = pEntry;
}

void RegisterController(TControllerRegistration* pEntry)
{
    InsertControllerRegistration(ControllerRegistry, pEntry);
}

// Entries without a rule are skipped, rule results are ignored, and the return value is true even
// for an empty list.
bool WalkControllerRegistry(CWorldObject* pObject, const TControllerRegistration* pHead)
{
    for (const TControllerRegistration* pEntry = pHead; pEntry; pEntry = pEntry->m_pNext)
        if (pEntry->m_pfnRule)
            pEntry->m_pfnRule(pObject);
    return true;
}

namespace ControllerRegistryLocal
{
bool HasClassRecord(const char* pszClassName)
{
    return FindClassByName(pszClassName) != nullptr;
}
} // namespace ControllerRegistryLocal

int CountMissingControllerRules(const TControllerRegistration* pHead, bool (*pfnIsBuilt)(const char*))
{
    if (!pfnIsBuilt)
        pfnIsBuilt = &ControllerRegistryLocal::HasClassRecord;
    int nWrong = 0;
    for (const char* pszClass : g_apszControllerRuleClasses)
    {
        int nEntries = 0;
        for (const TControllerRegistration* pEntry = pHead; pEntry; pEntry = pEntry->m_pNext)
            nEntries += CompareControllerNames(pEntry->m_pszClassName, pszClass) == 0 ? 1 : 0;
        // A built class needs exactly one entry and an unbuilt one none. Two entries for a built
        // class give 2 against 1 and add one to the result, just as a missing entry does.
        if (nEntries != (pfnIsBuilt(pszClass) ? 1 : 0))
            ++nWrong;
    }
    return nWrong;
}
