#pragma once
// A container mounted at "SHADATA/" that serves files from a local copy of a
// primary container, refreshing the copy when the primary's file differs in
// last-write time or size. Any problem with the copy falls back to the
// primary's file.
#include <cstdint>

#include "library/foundation/CQFile.h"

// The two times are the same date-time in the packed millisecond form (the
// day of the week is ignored).
bool FileTimeEqual(const TSystemTime& a, const TSystemTime& b);

class CQShadowContainer : public CQFileContainer
{
    QCLASS_DECLARE(CQShadowContainer)
public:
    // Neither container is owned; both are mounted in g_Files under their own
    // prefixes (the copy is made through g_Files).
    CQShadowContainer(CQFileContainer* pPrimary, CQFileContainer* pShadow);
    ~CQShadowContainer() override;

    // The shadow copy when it matches the primary's file (after refreshing it
    // when needed), else the primary's file; null when the primary has none.
    // Writing and creating opens go to the primary alone: written into the
    // copy, the bytes would be lost at its next refresh.
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare) override;
    // Shadow first; the primary's only when the shadow's succeeded.
    bool Delete(const char* pszPath) override;
    bool MakeDir(const char* pszPath) override;
    // The primary's rename; the copies under both names are dropped, so the
    // next open copies the renamed file afresh.
    bool Rename(const char* pszPath, const char* pszNewName) override;
    // The primary's search with its entries moved under "SHADATA/".
    CQFileFind* FindFirst(const char* pszPattern) override;
    // The primary's root, or "SHADATA/" without a primary.
    CQString GetRoot() override;
    int GetPriority() override;   // 0

    // Makes the shadow's folders of the path one level at a time and copies
    // the primary's file over the shadow's (with its last-write time).
    bool UpdateCopy(const char* pszPath);

    CQFileContainer* GetPrimary() const { return m_pPrimary; }
    CQFileContainer* GetShadow() const { return m_pShadow; }

private:
    CQFileContainer* m_pPrimary;   // not owned
    CQFileContainer* m_pShadow;    // not owned
};

// The primary's search seen through the shadow container.
class CShadowFileFind : public CQFileFind
{
    QCLASS_DECLARE(CShadowFileFind)
public:
    // Takes ownership of the primary's search.
    CShadowFileFind(CQShadowContainer* pContainer, CQFileFind* pPrimarySearch);
    ~CShadowFileFind() override;

    // The primary's next entry, its folder and path moved from the primary's
    // prefix to the shadow container's. Entries whose moved path would not
    // fit the record are passed over.
    bool Next() override;

private:
    CQShadowContainer* m_pContainer;
    CQFileFind* m_pPrimarySearch;   // owned
};
