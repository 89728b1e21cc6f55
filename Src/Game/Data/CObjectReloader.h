#pragma once
// Holds objects that a definition reload replaces until it is safe to delete
// them.
#include <vector>

#include "library/foundation/CQObject.h"

class CObjectReloader : public CQObject
{
    QCLASS_DECLARE(CObjectReloader)
public:
    CObjectReloader() = default;
    ~CObjectReloader() override;
    CObjectReloader(const CObjectReloader&) = delete;
    CObjectReloader& operator=(const CObjectReloader&) = delete;

    // Takes ownership.
    void Add(CQObject* pObject);
    // Deletes every held object.
    void Clear();
    size_t GetCount() const { return m_kEntries.size(); }

private:
    std::vector<CQObject*> m_kEntries;
};
