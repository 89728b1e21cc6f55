#pragma once
// An accumulator that keeps every geometry offered to it and draws them, when
// culling is over, farthest first along the camera's view direction.
#include <cstdint>

#include "engine/scene/NiAccumulator.h"

class NiBackToFrontAccumulator : public NiAccumulator
{
    NI_DECLARE_CLASS()
public:
    NiBackToFrontAccumulator();
    ~NiBackToFrontAccumulator() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void FinishAccumulating() override;
    bool RegisterObject(NiGeometry* pkGeometry) override;
    void Sort() override;

    uint32_t GetItemCount() const { return m_kItems.GetSize(); }

protected:
    // The depth key of a kept geometry.
    virtual float SortKey(const NiGeometry* pkGeometry) const;
    // Ascending by key over [iLow, iHigh]; the items move with their keys.
    void SortByKey(int32_t iLow, int32_t iHigh);
    // The kept geometry and their keys into the arrays, in list order.
    void GatherItems();

    PtrList<NiGeometry> m_kItems;     // newest at the head
    int32_t m_iNumItems = 0;
    int32_t m_iMaxItems = 0;
    NiGeometry** m_ppkItems = nullptr;
    float* m_pfDepths = nullptr;
    int32_t m_iCurrItem = 0;
};

using NiBackToFrontAccumulatorPtr = RefPtr<NiBackToFrontAccumulator>;
