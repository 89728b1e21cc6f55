#pragma once
// A short list of render-state values that a shader or a pass applies
// before drawing. Plain states are set as they are; saved states keep the
// device's previous value and Restore puts it back. Sets and their nodes
// come from pools that live from CreatePools to DestroyPools.
#include <cstdint>

#include "engine/renderer/NiD3DPoolEntry.h"
#include "library/foundation/CQAllocator.h"

class NiD3DDeviceState;

class NiD3DRenderStateSet : public CQHeapObject, public NiD3DPoolEntry
{
public:
    struct Node : public CQHeapObject, public NiD3DPoolEntry
    {
        uint32_t m_uiState = 0;
        uint32_t m_uiValue = 0;
        Node* m_pkNext = nullptr;
        Node* m_pkPrev = nullptr;
    };

    NiD3DRenderStateSet() = default;
    ~NiD3DRenderStateSet();
    NiD3DRenderStateSet(const NiD3DRenderStateSet&) = delete;
    NiD3DRenderStateSet& operator=(const NiD3DRenderStateSet&) = delete;

    // A set from the pool (made first when it does not exist yet).
    static NiD3DRenderStateSet* Create();
    // Ignores null. Pooled sets go back to the pool, others are freed; the
    // nodes go back to the node pool.
    static void Release(NiD3DRenderStateSet* pkSet);
    static void CreatePools();
    static void DestroyPools();

    // A state moves to the list bSave names when it is in the other one.
    void SetRenderState(uint32_t uiState, uint32_t uiValue, bool bSave);
    bool GetRenderState(uint32_t uiState, uint32_t& uiValue, bool& bSaved) const;
    // Plain states without saving, then saved ones with saving.
    uint32_t Apply(NiD3DDeviceState& kState) const;
    // Puts back the saved states only.
    uint32_t Restore(NiD3DDeviceState& kState) const;

    bool IsPooled() const { return m_bPooled; }
    uint32_t GetPlainCount() const { return m_uiPlainCount; }
    uint32_t GetSavedCount() const { return m_uiSavedCount; }
    const Node* GetPlainHead() const { return m_pkPlainHead; }
    const Node* GetSavedHead() const { return m_pkSavedHead; }

private:
    // Both lists back to the node pool, counts 0.
    void ReturnNodes();
    static void ReturnList(Node*& rpkHead);
    static Node* Find(Node* pkHead, uint32_t uiState);
    static void PushFront(Node*& rpkHead, uint32_t& ruiCount, Node* pkNode);
    static void Unlink(Node*& rpkHead, uint32_t& ruiCount, Node* pkNode);

    bool m_bPooled = false;
    uint32_t m_uiPlainCount = 0;
    Node* m_pkPlainHead = nullptr;
    uint32_t m_uiSavedCount = 0;
    Node* m_pkSavedHead = nullptr;
};
