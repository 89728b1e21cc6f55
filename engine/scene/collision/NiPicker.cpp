#include "engine/scene/collision/NiPicker.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/collision/NiPickRecord.h"
#include "engine/scene/collision/NiRayPick.h"

NiPicker::NiPicker() = default;

NiPicker::~NiPicker()
{
    ClearResults();
}

void NiPicker::ClearResults()
{
    const uint32_t uiSize = m_kResults.GetSize();
    for (uint32_t i = 0; i < uiSize; i++)
        delete m_kResults.GetAt(i);
    m_kResults.RemoveAll();
    m_pkLastRecord = nullptr;
}

void NiPicker::SetRoot(NiAVObject* pkRoot)
{
    m_spRoot = pkRoot;
}

void NiPicker::AddRecord(NiPickRecord* pkRecord)
{
    m_kResults.AddFirstEmpty(pkRecord);
    m_pkLastRecord = pkRecord;
}

bool NiPicker::PickObjects(const Point3& kOrigin, const Point3& kDirection)
{
    ClearResults();
    if (!PickObject(kOrigin, kDirection, *this, m_spRoot))
        return false;
    if (m_kResults.GetEffectiveSize() == 0)
        return false;
    // Bounds-only picks keep the order in which the walk met the objects.
    if (m_eSortType == NO_SORT || m_eIntersectType == BOUND_INTERSECT || m_kResults.GetEffectiveSize() == 1)
        return true;
    if (m_ePickType == FIND_FIRST)
        KeepClosest();
    else
        SortByDistance();
    return true;
}

// Ties keep the record found first; an unordered distance never wins.
void NiPicker::KeepClosest()
{
    NiPickRecord* pkBest = m_kResults.RemoveAt(0);
    const uint32_t uiSize = m_kResults.GetSize();
    for (uint32_t i = 1; i < uiSize; i++)
    {
        NiPickRecord* pkRecord = m_kResults.RemoveAt(i);
        if (!pkRecord)
            continue;
        if (!pkBest || pkRecord->m_fDistance < pkBest->m_fDistance)
        {
            delete pkBest;
            pkBest = pkRecord;
        }
        else
            delete pkRecord;
    }
    if (pkBest)
        m_kResults.SetAt(0, pkBest);
    // The former last record may have been freed.
    m_pkLastRecord = pkBest;
}

// An exchange sort: each slot in turn takes any later record that is
// strictly closer than the one it holds, so equal distances can swap order.
void NiPicker::SortByDistance()
{
    const uint32_t uiSize = m_kResults.GetSize();
    for (uint32_t i = 0; i < uiSize; i++)
    {
        if (!m_kResults.GetAt(i))
            continue;
        for (uint32_t j = i + 1; j < uiSize; j++)
        {
            NiPickRecord* pkI = m_kResults.GetAt(i);
            NiPickRecord* pkJ = m_kResults.GetAt(j);
            if (pkJ && pkJ->m_fDistance < pkI->m_fDistance)
            {
                m_kResults.SetAt(i, pkJ);
                m_kResults.SetAt(j, pkI);
            }
        }
    }
}
