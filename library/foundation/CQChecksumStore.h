#pragma once
// CQChecksumStore: a target of SetVar/SaveVars that folds the raw bytes of
// every value into a 32-bit sum depending on the order of the values (not on
// their names). Machines compare these sums, so the order of the values fed
// in must follow contents only. It can log every value it receives.
//
// GetChild answers the store itself (reference added), so child objects fold
// into the same sum; a caller that feeds child objects holds its own
// reference to the store, or the first released child pointer destroys it.
#include <cstdint>

#include "library/foundation/CQVarObject.h"

class CQChecksumStore : public CQVarObject
{
    QCLASS_DECLARE(CQChecksumStore)

public:
    CQChecksumStore() = default;
    CQChecksumStore(const CQChecksumStore&) = delete;
    CQChecksumStore& operator=(const CQChecksumStore&) = delete;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    // Adds the value's bytes, each combined with the count of values so far;
    // false (nothing counted) for a value without raw bytes.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    // Each value received is logged on the channel as "<name>: <value>";
    // null or empty: no logging.
    virtual void SetLog(const char* pszChannel);

    uint32_t GetSum() const { return m_uSum; }
    uint32_t GetCount() const { return m_uCount; }

    CQString m_strLogChannel;
    uint32_t m_uSum = 0;
    uint32_t m_uCount = 0;
};
