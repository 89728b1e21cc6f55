#pragma once
// The name-to-node list of a physics instance: its root scene node and the
// {name, node, actor} entries found for the bodies created under it. While
// an instance is created, its list is the current one, and creating a body
// binds the body's name to a node of the root.
#include "Src/Common/Physics/PhysDescArray.h"
#include "library/foundation/CQString.h"

class NiAVObject;
class PhysicsActor;

struct TPhysicsNodeEntry
{
    CQString m_strName;
    NiAVObject* m_pNode = nullptr;
    PhysicsActor* m_pActor = nullptr;
};

struct TPhysicsNodeList : public CQHeapObject
{
    NiAVObject* m_pRoot = nullptr;
    PhysDescArray<TPhysicsNodeEntry> m_kEntries;
};

void SetCurrentPhysicsNodeList(TPhysicsNodeList* pList);
TPhysicsNodeList* GetCurrentPhysicsNodeList();
// The first entry named so, or so with every '_' a blank; null for none.
TPhysicsNodeEntry* FindPhysicsNodeByName(TPhysicsNodeList& kList, const char* pszName);
// The current root's node of that name (else with '_' as blanks), appended
// to the current list; null without a list or a node.
TPhysicsNodeEntry* BindPhysicsNode(const char* pszName);
