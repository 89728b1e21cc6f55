#pragma once
// The table of localised texts looked up by name, and the inline icons that
// text markup can show. Creating a table makes it the process-wide g_Texts.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

using CQStringWVector = std::vector<CQStringW, CQSTLAllocator<CQStringW>>;

// A named rectangle of an icon texture, in pixels.
struct TTextIconEntry
{
    CQSID m_sidName;
    int32_t m_iLeft = 0;
    int32_t m_iTop = 0;
    int32_t m_iRight = 0;
    int32_t m_iBottom = 0;
    CQString m_strTexture;
};

enum : uint32_t
{
    QTEXT_MISSING_MARKER = 1,  // GetText flag: a missing name gives the magenta marker
};

// Names compare byte-wise, so they are case-sensitive.
struct CQTextNameLess
{
    bool operator()(const CQString& a, const CQString& b) const;
};

class CQTexts : public CQObject
{
    QCLASS_DECLARE(CQTexts)

public:
    CQTexts();
    ~CQTexts() override;
    CQTexts(const CQTexts&) = delete;
    CQTexts& operator=(const CQTexts&) = delete;

    // Stores or replaces the text of a name.
    virtual bool Add(const char* pszName, const CQStringW& text);
    // Null name: empty. Missing name: the marker with QTEXT_MISSING_MARKER,
    // else empty.
    virtual CQStringW& GetText(CQStringW& out, const char* pszName, uint32_t uFlags);
    virtual void Clear();
    // Appends every text, in name order.
    virtual void AddAll(CQStringWVector& list);
    virtual void AddEntry(const TTextIconEntry& entry);
    // The first entry with that name; entries stay where they are while the
    // table lives.
    virtual const TTextIconEntry* FindEntry(const CQSID& sidName);

    int GetTextCount() const { return static_cast<int>(m_Texts.size()); }
    // Appends every name, in name order.
    template <class TVector>
    void AddAllNames(TVector& list) const
    {
        for (const auto& entry : m_Texts)
            list.push_back(entry.first);
    }

    static const char16_t* const s_pszMissingText;

protected:
    using TIconList = std::list<TTextIconEntry, CQSTLAllocator<TTextIconEntry>>;
    using TTextMap = std::map<CQString, CQStringW, CQTextNameLess,
                              CQSTLAllocator<std::pair<const CQString, CQStringW>>>;

    TIconList m_Icons;
    TTextMap m_Texts;
};

// The process-wide table; null while none exists.
extern CQTexts* g_Texts;
