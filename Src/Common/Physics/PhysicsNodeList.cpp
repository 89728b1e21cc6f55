/*
 * Ties body names to scene nodes through one current list, shared by the whole program and set by
 * whoever creates an instance. BindPhysicsNode searches the scene below the list's root and
 * appends what it finds; FindPhysicsNodeByName later searches those entries alone. Both accept
 * blanks in place of underscores.
 */
#include "Src/Common/Physics/PhysicsNodeList.h"

#include <cstring>
#include <string>

#include "engine/scene/NiAVObject.h"

namespace
{
TPhysicsNodeList* s_pCurrentPhysicsNodeList = nullptr;

std::string UnderscoresAsBlanks(const char* pszName)
{
    std::string strName(pszName);
    for (char& c : strName)
        if (c == '_')
            c = ' ';
    return strName;
}
} // namespace

void SetCurrentPhysicsNodeList(TPhysicsNodeList* pList)
{
    s_pCurrentPhysicsNodeList = pList;
}

TPhysicsNodeList* GetCurrentPhysicsNodeList()
{
    return s_pCurrentPhysicsNodeList;
}

TPhysicsNodeEntry* FindPhysicsNodeByName(TPhysicsNodeList& kList, const char* pszName)
{
    if (!pszName)
        return nullptr;
    const std::string strBlanks = UnderscoresAsBlanks(pszName);
    for (TPhysicsNodeEntry& kEntry : kList.m_kEntries)
    {
        const char* pszEntry = kEntry.m_strName.GetText();
        if (strcmp(pszEntry, pszName) == 0 || strcmp(pszEntry, strBlanks.c_str()) == 0)
            return &kEntry;
    }
    return nullptr;
}

TPhysicsNodeEntry* BindPhysicsNode(const char* pszName)
{
    TPhysicsNodeList* pList = s_pCurrentPhysicsNodeList;
    if (!pList || !pList->m_pRoot || !pszName)
        return nullptr;
    NiAVObject* pNode = pList->m_pRoot->GetObjectByName(pszName);
    if (!pNode)
        pNode = pList->m_pRoot->GetObjectByName(UnderscoresAsBlanks(pszName).c_str());
    if (!pNode)
        return nullptr;
    TPhysicsNodeEntry kEntry;
    // The entry keeps the name asked for, not the node's: "Left_Arm" may bind a node called "Left
    // Arm", and a later search for "Left_Arm" matches directly. The entry's actor stays null here.
    kEntry.m_strName = pszName;
    kEntry.m_pNode = pNode;
    pList->m_kEntries.Add(kEntry);
    return &pList->m_kEntries[pList->m_kEntries.GetCount() - 1];
}
