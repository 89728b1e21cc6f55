#pragma once
// Ini-style text files as a property object of nested sections. Values are
// written "name = class: value" and read back through the value scanner;
// "[name]" opens a section that runs to its "[/]". Objects referenced from a
// section are saved as extra sections numbered from 1,000,000 whose first key
// is "class", and rebuilt on demand when the file is read.
#include <cstdint>
#include <map>
#include <vector>

#include "library/foundation/CQVarObject.h"

class CQFile;
class CQIni;
struct TTextCursor;

// One section: an ordered list of entries. A nested section is an entry
// whose value is an sptr holding it; a comment line is an entry with the
// null name and no value. Reports the class CQVarObject.
class CQIniSection : public CQVarObject
{
public:
    struct TIniEntry
    {
        CQSID m_sidName;
        CQVariant* m_pValue;   // owned, may be null
        CQString m_strComment; // with its ";" or "//", may be empty
    };
    using TEntryList = std::vector<TIniEntry, CQSTLAllocator<TIniEntry>>;

    explicit CQIniSection(CQIni* pIni) : m_pIni(pIni) {}
    CQIniSection(const CQIniSection&) = delete;
    CQIniSection& operator=(const CQIniSection&) = delete;
    ~CQIniSection() override;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool RemoveVar(CQSID sidName) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVariant* CloneVar(CQSID sidName) override;
    // The value read as an int section index of the owning ini.
    CQObject* GetObject(CQSID sidName, bool bReload = false) override;
    bool SetObject(CQSID sidName, CQObject* pObject) override;
    void CreateIterator(CQVarIterator*& rpChain) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    // Takes ownership of pValue (may be null).
    void AppendEntry(const CQSID& sidName, CQVariant* pValue, const CQString& comment);
    const TEntryList& GetEntries() const { return m_Entries; }
    CQIni* GetIni() const { return m_pIni; }

private:
    TIniEntry* FindEntry(const CQSID& sidName);

    CQIni* m_pIni;   // not counted: the ini owns its sections
    TEntryList m_Entries;
};

class CQIni : public CQVarObject
{
    QCLASS_DECLARE(CQIni)

public:
    enum : uint32_t { QINI_FIRST_OBJECT_INDEX = 1000000 };

    CQIni();
    CQIni(const CQIni&) = delete;
    CQIni& operator=(const CQIni&) = delete;
    // Saves first when auto-save is set.
    ~CQIni() override;

    // Opened read-write, else read-only; a file that does not open gives an
    // empty ini.
    static CQIni* CreateFromFile(const char* pszPath, bool bAutoSave);
    // An empty ini with auto-save set.
    static CQIni* Create(const char* pszPath);

    // Writes the pending objects into their sections, then the whole file
    // (created or truncated); false when it cannot be created or a line
    // does not write.
    bool Save();

    // Reads a zero-terminated text (or up to pEnd) into the root section.
    void ParseText(const char* pszText, const char* pEnd = nullptr);

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool RemoveVar(CQSID sidName) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVariant* CloneVar(CQSID sidName) override;
    CQObject* GetObject(CQSID sidName, bool bReload = false) override;
    bool SetObject(CQSID sidName, CQObject* pObject) override;
    void CreateIterator(CQVarIterator*& rpChain) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    // The index already given to the object, or a new one; a new object
    // waits in the pending list until the next Save.
    uint32_t GetSectionIndex(CQObject* pObject);
    // The object of a numbered section, rebuilt from the section on the
    // first request or with bReload; null when it cannot be rebuilt.
    CQObject* GetSectionByIndex(uint32_t uIndex, bool bReload);

    CQIniSection* GetRoot() const { return m_pRoot; }
    const CQString& GetPath() const { return m_strPath; }
    void SetAutoSave(bool bAutoSave) { m_bAutoSave = bAutoSave; }

    // One line per entry, nested sections indented by two blanks a level.
    static void WriteSection(CQIniSection& section, CQFile& file, int iDepth);
    static void Parse(CQIniSection& section, TTextCursor& cursor);

private:
    using TObjectIndexMap = std::map<CQObject*, uint32_t, std::less<CQObject*>,
                                     CQSTLAllocator<std::pair<CQObject* const, uint32_t>>>;
    using TIndexObjectMap = std::map<uint32_t, CQObject*, std::less<uint32_t>,
                                     CQSTLAllocator<std::pair<const uint32_t, CQObject*>>>;
    using TObjectList = std::vector<CQObject*, CQSTLAllocator<CQObject*>>;

    CQString m_strPath;
    bool m_bAutoSave = false;
    CQIniSection* m_pRoot = nullptr;   // counted
    uint32_t m_uNextObjectIndex = QINI_FIRST_OBJECT_INDEX;
    TObjectIndexMap m_ObjectIndices;   // objects given an index (not counted)
    TObjectList m_PendingObjects;      // in order of registration
    TIndexObjectMap m_RebuiltObjects;  // counted; null while a load runs
    TObjectList m_RetiredObjects;      // counted: replaced by a reload
};
