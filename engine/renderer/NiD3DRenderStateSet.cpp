/*
 * Keeps two linked lists of render-state values, plain and saved, and plays them onto a device
 * state. SetRenderState keeps a state in at most one list, Apply walks both, and Restore walks
 * just the saved one, so it belongs after an Apply of the same, unchanged set. Sets from Create
 * and the list nodes come from two shared pools, made on first use; a set gives its nodes back
 * when it is released or destroyed.
 */
#include "engine/renderer/NiD3DRenderStateSet.h"

#include "engine/renderer/NiD3DDeviceState.h"
#include "engine/renderer/NiD3DObjectPool.h"

namespace
{
NiD3DObjectPool<NiD3DRenderStateSet>* s_pkSetPool = nullptr;
NiD3DObjectPool<NiD3DRenderStateSet::Node>* s_pkNodePool = nullptr;
}

void NiD3DRenderStateSet::CreatePools()
{
    if (!s_pkSetPool)
        s_pkSetPool = new NiD3DObjectPool<NiD3DRenderStateSet>(8);
    if (!s_pkNodePool)
        s_pkNodePool = new NiD3DObjectPool<Node>(16);
}

void NiD3DRenderStateSet::DestroyPools()
{
    // Sets give their nodes back before the node pool goes.
    if (s_pkSetPool)
        s_pkSetPool->ForEachObject([](NiD3DRenderStateSet& kSet) { kSet.ReturnNodes(); });
    // The set pool goes first: a set's destructor calls ReturnNodes, which still looks at the node
    // pool.
    delete s_pkSetPool;
    s_pkSetPool = nullptr;
    delete s_pkNodePool;
    s_pkNodePool = nullptr;
}

NiD3DRenderStateSet::~NiD3DRenderStateSet() { ReturnNodes(); }

NiD3DRenderStateSet* NiD3DRenderStateSet::Create()
{
    if (!s_pkSetPool || !s_pkNodePool)
        CreatePools();
    // A reused set starts empty because Release returned its nodes before giving it to the pool.
    NiD3DRenderStateSet* pkSet = s_pkSetPool->Take();
    pkSet->m_bPooled = true;
    return pkSet;
}

void NiD3DRenderStateSet::Release(NiD3DRenderStateSet* pkSet)
{
    if (!pkSet)
        return;
    pkSet->ReturnNodes();
    if (pkSet->m_bPooled && s_pkSetPool)
        s_pkSetPool->Put(pkSet);
    else if (!pkSet->m_bPooled)
        delete pkSet;
}

void NiD3DRenderStateSet::ReturnNodes()
{
    ReturnList(m_pkPlainHead);
    ReturnList(m_pkSavedHead);
    m_uiPlainCount = m_uiSavedCount = 0;
}

void NiD3DRenderStateSet::ReturnList(Node*& rpkHead)
{
    // Without the pool the nodes went with their blocks. A node taken again
    // is filled and linked anew, so nothing is cleared here.
    NiD3DObjectPool<Node>* pkPool = s_pkNodePool;
    for (Node* pkNode = rpkHead; pkNode && pkPool;)
    {
        // Read before Put, as the node belongs to the pool from then on.
        Node* pkNext = pkNode->m_pkNext;
        pkPool->Put(pkNode);
        pkNode = pkNext;
    }
    rpkHead = nullptr;
}

NiD3DRenderStateSet::Node* NiD3DRenderStateSet::Find(Node* pkHead, uint32_t uiState)
{
    for (; pkHead; pkHead = pkHead->m_pkNext)
    {
        if (pkHead->m_uiState == uiState)
            return pkHead;
    }
    return nullptr;
}

void NiD3DRenderStateSet::PushFront(Node*& rpkHead, uint32_t& ruiCount, Node* pkNode)
{
    pkNode->m_pkPrev = nullptr;
    pkNode->m_pkNext = rpkHead;
    if (rpkHead)
        rpkHead->m_pkPrev = pkNode;
    rpkHead = pkNode;
    ruiCount++;
}

// pkNode must be in the list that rpkHead and ruiCount belong to. A node without a predecessor is
// the head, so the head moves on instead.
void NiD3DRenderStateSet::Unlink(Node*& rpkHead, uint32_t& ruiCount, Node* pkNode)
{
    if (pkNode->m_pkPrev)
        pkNode->m_pkPrev->m_pkNext = pkNode->m_pkNext;
    else
        rpkHead = pkNode->m_pkNext;
    if (pkNode->m_pkNext)
        pkNode->m_pkNext->m_pkPrev = pkNode->m_pkPrev;
    pkNode->m_pkNext = pkNode->m_pkPrev = nullptr;
    ruiCount--;
}

void NiD3DRenderStateSet::SetRenderState(uint32_t uiState, uint32_t uiValue, bool bSave)
{
    Node* pkNode = Find(m_pkPlainHead, uiState);
    bool bInSaved = false;
    if (!pkNode)
    {
        pkNode = Find(m_pkSavedHead, uiState);
        bInSaved = pkNode != nullptr;
    }
    if (pkNode)
    {
        // Setting state 7 to 1 as plain and then to 0 as saved finds the plain node, writes 0 and
        // moves it: the counts go from 1 and 0 to 0 and 1. A node already in the right list keeps
        // its place.
        pkNode->m_uiValue = uiValue;
        if (bInSaved == bSave)
            return;
        if (bInSaved)
        {
            Unlink(m_pkSavedHead, m_uiSavedCount, pkNode);
            PushFront(m_pkPlainHead, m_uiPlainCount, pkNode);
        }
        else
        {
            Unlink(m_pkPlainHead, m_uiPlainCount, pkNode);
            PushFront(m_pkSavedHead, m_uiSavedCount, pkNode);
        }
        return;
    }
    // A set made without Create can get here before the pools exist.
    if (!s_pkNodePool)
        CreatePools();
    pkNode = s_pkNodePool->Take();
    pkNode->m_uiState = uiState;
    pkNode->m_uiValue = uiValue;
    if (bSave)
        PushFront(m_pkSavedHead, m_uiSavedCount, pkNode);
    else
        PushFront(m_pkPlainHead, m_uiPlainCount, pkNode);
}

// On a miss both outputs are left as they were, so test the result first.
bool NiD3DRenderStateSet::GetRenderState(uint32_t uiState, uint32_t& uiValue, bool& bSaved) const
{
    if (const Node* pkNode = Find(m_pkPlainHead, uiState))
    {
        uiValue = pkNode->m_uiValue;
        bSaved = false;
        return true;
    }
    if (const Node* pkNode = Find(m_pkSavedHead, uiState))
    {
        uiValue = pkNode->m_uiValue;
        bSaved = true;
        return true;
    }
    return false;
}

// New nodes go to the front, so states added as 7 then 9 to one list are applied as 9 then 7. The
// result is 0 in every case.
uint32_t NiD3DRenderStateSet::Apply(NiD3DDeviceState& kState) const
{
    for (const Node* pkNode = m_pkPlainHead; pkNode; pkNode = pkNode->m_pkNext)
        kState.SetRenderState(pkNode->m_uiState, pkNode->m_uiValue, false);
    for (const Node* pkNode = m_pkSavedHead; pkNode; pkNode = pkNode->m_pkNext)
        kState.SetRenderState(pkNode->m_uiState, pkNode->m_uiValue, true);
    return 0;
}

uint32_t NiD3DRenderStateSet::Restore(NiD3DDeviceState& kState) const
{
    for (const Node* pkNode = m_pkSavedHead; pkNode; pkNode = pkNode->m_pkNext)
        kState.RestoreRenderState(pkNode->m_uiState);
    return 0;
}
