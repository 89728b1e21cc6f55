/*
 * Collects geometry while a camera culls, then draws it farthest first. RegisterObject only links
 * the geometry into a list; FinishAccumulating has the list copied into two parallel arrays,
 * geometry and depth, sorts both by depth and renders from the high end down. The depth comes from
 * the virtual SortKey, so a subclass can change the order without touching the sort. The camera
 * must stay set until sorting and drawing are done.
 */
#include "engine/scene/NiBackToFrontAccumulator.h"

#include <utility>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"

NI_IMPLEMENT_CLASS(NiBackToFrontAccumulator, NiAccumulator)

NiBackToFrontAccumulator::NiBackToFrontAccumulator() = default;

NiBackToFrontAccumulator::~NiBackToFrontAccumulator()
{
    // Frees only the array memory; the geometry pointers in it are plain and own nothing.
    NiContainerFree(m_ppkItems);
    NiContainerFree(m_pfDepths);
}

NiObject* NiBackToFrontAccumulator::CreateClone(NiCloneContext& context)
{
    NiBackToFrontAccumulator* pkClone = new NiBackToFrontAccumulator;
    context.m_CloneMap.SetAt(this, pkClone);
    return pkClone;
}

bool NiBackToFrontAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    // Adding at the head means the list, and so the unsorted array, runs from newest to oldest.
    m_kItems.AddHead(pkGeometry);
    return true;
}

void NiBackToFrontAccumulator::FinishAccumulating()
{
    if (!m_pkCamera)
        return;
    // Sorting and the renderer lookup both read m_pkCamera, so the base call that clears it has to
    // come last.
    Sort();
    NiRenderer* pkRenderer = m_pkCamera->GetRenderer();
    // Keys ascend through the array and a larger key lies farther along the view, so counting down
    // draws the farthest first.
    for (m_iCurrItem = m_iNumItems - 1; m_iCurrItem >= 0; m_iCurrItem--)
    {
        NiGeometry* pkGeometry = m_ppkItems[m_iCurrItem];
        if (!pkGeometry)
            break;
        pkGeometry->Render(pkRenderer);
    }
    m_kItems.RemoveAll();
    NiAccumulator::FinishAccumulating();
}

// Needs a camera, so it may be called only between StartAccumulating and the end of
// FinishAccumulating.
float NiBackToFrontAccumulator::SortKey(const NiGeometry* pkGeometry) const
{
    // Not offset by the camera position: only the order matters.
    return m_pkCamera->GetWorldDirection().Dot(pkGeometry->GetWorldBound().m_kCenter);
}

void NiBackToFrontAccumulator::Sort()
{
    GatherItems();
    if (m_iNumItems > 0)
        SortByKey(0, m_iNumItems - 1);
}

void NiBackToFrontAccumulator::GatherItems()
{
    m_iNumItems = (int32_t)m_kItems.GetSize();
    if (m_iNumItems == 0)
        return;
    // The arrays grow but never shrink: after a pass of 10 items, one of 4 reuses the same memory.
    // The old contents need no copying because every pass refills them below.
    if (m_iMaxItems < m_iNumItems)
    {
        NiContainerFree(m_ppkItems);
        NiContainerFree(m_pfDepths);
        m_iMaxItems = m_iNumItems;
        m_ppkItems = static_cast<NiGeometry**>(NiContainerAlloc(sizeof(NiGeometry*) * (size_t)m_iMaxItems));
        m_pfDepths = static_cast<float*>(NiContainerAlloc(sizeof(float) * (size_t)m_iMaxItems));
    }
    int32_t i = 0;
    for (auto* pkNode = m_kItems.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext, i++)
    {
        m_ppkItems[i] = pkNode->m_pElement;
        m_pfDepths[i] = SortKey(pkNode->m_pElement);
    }
}

// In-place quicksort, ascending, over the inclusive range iLow to iHigh. Each swap moves key and
// geometry together, or depths would belong to the wrong objects. Items with equal keys may change
// places.
void NiBackToFrontAccumulator::SortByKey(int32_t iLow, int32_t iHigh)
{
    float* pfKey = m_pfDepths;
    while (iLow < iHigh)
    {
        const int32_t iMid = (iLow + iHigh) >> 1;
        const float fFirst = pfKey[iLow];
        const float fMid = pfKey[iMid];
        const float fLast = pfKey[iHigh];
        float fPivot;
        // Takes the median of the first, middle and last keys, which avoids poor splits on ranges
        // already in order: 5, 9, 7 gives 7.
        if (fMid > fFirst)
            fPivot = fLast > fMid ? fMid : (fLast > fFirst ? fLast : fFirst);
        else
            fPivot = fLast > fFirst ? fFirst : (fLast > fMid ? fLast : fMid);

        // The scans also stop at the range ends, so that a NaN key cannot run
        // them off the arrays; with ordered keys the ends are never reached.
        int32_t i = iLow - 1;
        int32_t j = iHigh + 1;
        for (;;)
        {
            do
                j--;
            while (j > iLow && !(pfKey[j] <= fPivot));
            do
                i++;
            while (i < iHigh && !(pfKey[i] >= fPivot));
            // Once the scans meet, iLow to j holds the keys not above the pivot and j + 1 to iHigh
            // those not below it, given ordered keys.
            if (i >= j)
                break;
            std::swap(pfKey[i], pfKey[j]);
            std::swap(m_ppkItems[i], m_ppkItems[j]);
        }

        if (j == iHigh)
        {
            // With j still at the high end the lower part would be the whole range again; dropping
            // one element makes sure the loop advances.
            iHigh--;
        }
        else if (j - iLow < iHigh - j)
        {
            // The two parts are independent: recursing into the smaller one
            // keeps the depth logarithmic without changing the result.
            SortByKey(iLow, j);
            // For range 0 to 9 and j = 2, the call sorts 0 to 2 and the loop goes on with 3 to 9.
            iLow = j + 1;
        }
        else
        {
            SortByKey(j + 1, iHigh);
            iHigh = j;
        }
    }
}
