#include "Src/Game/Data/CObjectReloader.h"

CObjectReloader::~CObjectReloader()
{
    Clear();
}

void CObjectReloader::Add(CQObject* pObject)
{
    if (pObject)
        m_kEntries.push_back(pObject);
}

void CObjectReloader::Clear()
{
    // An object's destructor may not add to the list being cleared.
    std::vector<CQObject*> kEntries;
    kEntries.swap(m_kEntries);
    for (CQObject* pObject : kEntries)
        delete pObject;
}

QCLASS_REGISTER(CObjectReloader, CQObject)
