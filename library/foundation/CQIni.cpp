/*
 * Keeps a tree of named values read from a text of key lines, bracketed sections and comments, and
 * writes the tree back as such a text. CQIniSection holds the ordered entries of one level; CQIni
 * owns the root section, passes the variable calls on to it and knows the path to save to. Parse
 * fills the tree and WriteEntries walks it in the same order. An object set into a section is
 * stored as an index: GetSectionIndex hands it out and queues the object, Save turns the queue
 * into numbered sections, and GetSectionByIndex rebuilds objects from such sections.
 */
#include "library/foundation/CQIni.h"

#include <cstring>

#include "library/foundation/CQFileReplace.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQValueScanner.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Sections nest until closed, so a text of nothing but headers would nest
// without bound; deeper headers end the reading (and bound the writer's and
// the destructors' recursion).
enum : int { QINI_MAX_DEPTH = 64 };

// The property object held by a ptr or sptr value, or null.
CQVarObject* HeldObject(const CQVariant* pValue)
{
    if (!pValue)
        return nullptr;
    if (const sptr* pStrong = sptr::DynamicCast(pValue))
        return CQVarObject::DynamicCast(pStrong->m_pObject);
    if (const ptr* pWeak = ptr::DynamicCast(pValue))
        return CQVarObject::DynamicCast(pWeak->m_pObject);
    return nullptr;
}

// A section reports the class CQVarObject, so the class records cannot tell it from other property
// objects; only the C++ type can. A held object that is no section gives null, and the writer then
// treats it as a plain value.
CQIniSection* HeldSection(const CQVariant* pValue)
{
    return dynamic_cast<CQIniSection*>(HeldObject(pValue));
}

bool IsLineBreakChar(char c) { return c == '\r' || c == '\n'; }

// In an unquoted value a single slash is ordinary text: "str: a/b" is kept whole, while "str:
// a//b" ends as "str: a" with the comment "//b".
bool StartsComment(const TTextCursor& cursor)
{
    return cursor.Peek() == ';' || (cursor.Peek() == '/' && cursor.PeekAt(1) == '/');
}

// The text from the cursor to the next CR, LF or end (not consumed).
CQString RestOfLine(TTextCursor& cursor)
{
    const char* pBegin = cursor.m_pPos;
    while (!cursor.AtEnd() && !IsLineBreakChar(cursor.Peek()))
        cursor.Advance();
    return TextFromRange(pBegin, cursor.m_pPos);
}

// Line breaks stop it, so that Parse can still tell a key with nothing after its "=" from one with
// a value, and does not take the next line for the value.
void SkipSpacesAndTabs(TTextCursor& cursor)
{
    while (cursor.Peek() == ' ' || cursor.Peek() == '\t')
        cursor.Advance();
}

// An empty range passes as well, since the loop finds nothing to refuse.
bool IsDigitsOnly(const char* pBegin, const char* pEnd)
{
    for (const char* p = pBegin; p < pEnd; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

CQString Indent(int iDepth)
{
    CQString indent("");
    for (int i = 0; i < iDepth; ++i)
        indent.Append("  ");
    return indent;
}

// The entry iterator of a section: entries in order, skipping comment lines.
class CQIniEntryIterator : public CQVarIterator
{
public:
    // The iterator stands on the first entry from the start, so Next is called only to leave an
    // entry. It refers to the section's own list, so the section must outlive it.
    explicit CQIniEntryIterator(const CQIniSection& section) : m_Entries(section.GetEntries()) { SkipComments(); }

    bool Next() override
    {
        if (m_uIndex < m_Entries.size())
            ++m_uIndex;
        SkipComments();
        return m_uIndex < m_Entries.size();
    }
    CQSID GetName() const override { return m_uIndex < m_Entries.size() ? m_Entries[m_uIndex].m_sidName : CQSID(); }
    CQVariant* GetVarPtr() const override { return m_uIndex < m_Entries.size() ? m_Entries[m_uIndex].m_pValue : nullptr; }
    bool IsValid() const { return m_uIndex < m_Entries.size(); }

private:
    void SkipComments()
    {
        // An entry with a null name and no comment text is not a comment line and is still
        // visited.
        while (m_uIndex < m_Entries.size() && m_Entries[m_uIndex].m_sidName.IsNull() &&
               !m_Entries[m_uIndex].m_strComment.IsEmpty())
            ++m_uIndex;
    }

    const CQIniSection::TEntryList& m_Entries;
    // An index rather than a list iterator, so entries appended during a walk are reached even if
    // the list moves its storage. Removing the current or an earlier entry shifts the rest down,
    // and Next then passes over one.
    size_t m_uIndex = 0;
};
} // namespace

// ---------------------------------------------------------------- sections

CQIniSection::~CQIniSection()
{
    for (TIniEntry& entry : m_Entries)
        delete entry.m_pValue;
}

// Searches front to back, so of several entries with one name the first counts. A null name would
// match the first unnamed entry, which may be a comment line.
CQIniSection::TIniEntry* CQIniSection::FindEntry(const CQSID& sidName)
{
    for (TIniEntry& entry : m_Entries)
        if (entry.m_sidName == sidName)
            return &entry;
    return nullptr;
}

// Does not look for the name first: a text with two sections of the same name keeps both, in
// order. Lookups then give the first, and the writer writes both.
void CQIniSection::AppendEntry(const CQSID& sidName, CQVariant* pValue, const CQString& comment)
{
    m_Entries.push_back(TIniEntry{sidName, pValue, comment});
}

bool CQIniSection::GetVar(CQSID sidName, CQVariant& out)
{
    TIniEntry* pEntry = FindEntry(sidName);
    // False for a missing name and also for a key that has no value; otherwise the outcome of the
    // assignment to the caller's variant.
    return pEntry && pEntry->m_pValue && out.AssignFrom(*pEntry->m_pValue);
}

bool CQIniSection::SetVar(CQSID sidName, const CQVariant& in)
{
    // A null name is not looked up, because it could hit a comment line and give it a value. It
    // adds a new entry instead, which WriteEntries leaves out as it has neither name nor comment.
    TIniEntry* pEntry = sidName.IsNull() ? nullptr : FindEntry(sidName);
    if (pEntry)
    {
        // The stored variant is assigned in place, so a pointer got earlier from FindVar stays
        // good and sees the new value.
        if (pEntry->m_pValue)
            pEntry->m_pValue->AssignFrom(in);
        else
            pEntry->m_pValue = in.Clone();
        return true;
    }
    AppendEntry(sidName, in.Clone(), CQString(""));
    return true;
}

// Takes out the first entry of that name only; a later one with the same name is what lookups find
// from then on.
bool CQIniSection::RemoveVar(CQSID sidName)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->m_sidName == sidName)
        {
            // Erasing an entry does not free its value, so the pointer is kept here to be deleted
            // by hand.
            CQVariant* pValue = it->m_pValue;
            m_Entries.erase(it);
            // Deleted after the erase: releasing a nested section may run
            // code that looks at this list.
            delete pValue;
            return true;
        }
    }
    return false;
}

// The value stays owned by the section, and the pointer ends with its entry. Null can mean a
// missing name or a key without a value.
CQVariant* CQIniSection::FindVar(CQSID sidName)
{
    TIniEntry* pEntry = FindEntry(sidName);
    return pEntry ? pEntry->m_pValue : nullptr;
}

// Unlike the result of FindVar, the copy belongs to the caller, who must delete it.
CQVariant* CQIniSection::CloneVar(CQSID sidName)
{
    CQVariant* pValue = FindVar(sidName);
    return pValue ? pValue->Clone() : nullptr;
}

CQObject* CQIniSection::GetObject(CQSID sidName, bool bReload)
{
    int_ index;
    if (!m_pIni || !GetVar(sidName, index))
        return nullptr;
    return m_pIni->GetSectionByIndex(static_cast<uint32_t>(index.m_iValue), bReload);
}

bool CQIniSection::SetObject(CQSID sidName, CQObject* pObject)
{
    if (!m_pIni || !CQVarObject::DynamicCast(pObject))
        return false;
    // Only a number is stored, not the object: the first object set in an empty new ini is stored
    // as 1000000. Asking for the index also queues the object, and its values reach the numbered
    // section at the next Save.
    return SetVar(sidName, int_(static_cast<int32_t>(m_pIni->GetSectionIndex(pObject))));
}

void CQIniSection::CreateIterator(CQVarIterator*& rpChain)
{
    CQIniEntryIterator* pIterator = new CQIniEntryIterator(*this);
    // A section that is empty or holds nothing but comment lines adds no link to the chain, so
    // each link starts on an entry.
    if (pIterator->IsValid())
        CQVarIterator::PushChain(pIterator, rpChain);
    else
        delete pIterator;
}

CQVarObjectPtr CQIniSection::GetChild(CQSID sidName, bool bCreate)
{
    // Anything held through ptr or sptr is returned, also a property object that is not a section.
    if (CQVarObject* pHeld = HeldObject(FindVar(sidName)))
        return CQVarObjectPtr(pHeld);
    if (!bCreate)
        return CQVarObjectPtr();
    // The local pointer counts the new section, which keeps it alive while SetVar stores its own
    // counted copy and the temporary sptr goes away.
    CQVarObjectPtr child(new CQIniSection(m_pIni));
    SetVar(sidName, sptr(child.Get()));
    return child;
}

// ---------------------------------------------------------------- the ini

CQIni::CQIni()
{
    m_pRoot = new CQIniSection(this);
    m_pRoot->AddRef();
}

CQIni::~CQIni()
{
    // Saving comes before any release, as it still needs the root section and may read queued
    // objects that are kept alive only by the counts given up below.
    if (m_bAutoSave)
        Save();
    m_pRoot->Release();
    for (auto& indexed : m_RebuiltObjects)
        if (indexed.second)
            indexed.second->Release();
    for (CQObject* pRetired : m_RetiredObjects)
        pRetired->Release();
}

CQIni* CQIni::CreateFromFile(const char* pszPath, bool bAutoSave)
{
    CQIni* pIni = new CQIni;
    pIni->m_strPath = pszPath;
    // Set before the file is opened, so an ini whose file was not found still saves itself to that
    // path when it is destroyed.
    pIni->m_bAutoSave = bAutoSave;
    if (!g_Files || !pszPath)
        return pIni;
    CQFile* pFile = g_Files->Open(pszPath, 0, QFILE_SHARE_ALL);
    if (!pFile)
        pFile = g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_ALL);
    if (!pFile)
        return pIni;
    const uint32_t uSize = pFile->GetSize();
    // A size of 0xFFFFFFFF is turned away because adding one for the terminator would wrap to an
    // allocation of 0 bytes.
    char* pText = uSize < 0xFFFFFFFFu ? static_cast<char*>(QAlloc(uSize + 1)) : nullptr;
    if (pText)
    {
        uint32_t uRead = 0;
        pFile->Read(pText, uSize, &uRead);
        // The count that was read decides where the text ends, capped at uSize so that the
        // terminator stays inside the uSize + 1 bytes. A read that delivers nothing gives an empty
        // text.
        pText[uRead <= uSize ? uRead : uSize] = '\0';
        pIni->ParseText(pText, pText + (uRead <= uSize ? uRead : uSize));
        QFree(pText);
    }
    delete pFile;
    return pIni;
}

// Does not look at a file already at the path; the next save replaces its contents with this
// ini's.
CQIni* CQIni::Create(const char* pszPath)
{
    CQIni* pIni = new CQIni;
    pIni->m_strPath = pszPath;
    pIni->m_bAutoSave = true;
    return pIni;
}

// Adds to what the root already holds: nothing is cleared, and a name read a second time becomes a
// second entry behind the first.
void CQIni::ParseText(const char* pszText, const char* pEnd)
{
    TTextCursor cursor(pszText, pEnd);
    Parse(*m_pRoot, cursor);
}

void CQIni::Parse(CQIniSection& section, TTextCursor& cursor)
{
    // The open sections, innermost last; kept here rather than on the call
    // stack so that nesting depth costs no recursion.
    CQIniSection* apOpen[QINI_MAX_DEPTH + 1];
    int iDepth = 0;
    apOpen[0] = &section;
    for (;;)
    {
        CQIniSection& current = *apOpen[iDepth];
        cursor.SkipSpaces();
        if (cursor.AtEnd())
            return;

        // Comments on their own line become unnamed entries, which lets the writer put them back
        // at their place between the others.
        if (StartsComment(cursor))
        {
            current.AppendEntry(CQSID(), nullptr, RestOfLine(cursor));
            continue;
        }

        // Closes the innermost open section whatever stands between the slash and the bracket, as
        // names are not compared. With no section open it ends the reading, and the text behind it
        // is ignored.
        if (cursor.Peek() == '[' && cursor.PeekAt(1) == '/')
        {
            while (!cursor.AtEnd() && cursor.Peek() != ']')
                cursor.Advance();
            cursor.Advance();
            if (iDepth == 0)
                return;
            --iDepth;
            continue;
        }

        if (cursor.Peek() == '[')
        {
            // apOpen has 65 places: 0 for the starting section and 1 to 64 for nested ones. At
            // depth 64 one more header would write past its end.
            if (iDepth == QINI_MAX_DEPTH)
                return;
            cursor.Advance();
            const char* pNameBegin = cursor.m_pPos;
            while (!cursor.AtEnd() && cursor.Peek() != ']')
                cursor.Advance();
            const char* pNameEnd = cursor.m_pPos;
            CQSID sidName;
            // A header such as "[1000000]" must get the numeric name that FromNumber makes,
            // because GetSectionByIndex and Save look numbered sections up that way.
            if (IsDigitsOnly(pNameBegin, pNameEnd))
            {
                TTextCursor digits(pNameBegin, pNameEnd);
                sidName = CQSID::FromNumber(digits.ParseUInt());
            }
            else
                sidName = CQSID(TextFromRange(pNameBegin, pNameEnd).GetText(), true);
            cursor.Advance();
            SkipSpacesAndTabs(cursor);
            CQString comment("");
            if (StartsComment(cursor))
                comment = RestOfLine(cursor);
            CQIniSection* pChild = new CQIniSection(current.GetIni());
            // The sptr in the entry is what owns the child; apOpen only borrows it. The child is
            // in the tree before its contents are read, so a text that ends without "[/]" still
            // keeps what was read.
            current.AppendEntry(sidName, new sptr(pChild), comment);
            apOpen[++iDepth] = pChild;
            continue;
        }

        // A key line.
        const char* pNameBegin = cursor.m_pPos;
        while (!cursor.AtEnd())
        {
            const char c = cursor.Peek();
            if (c == '=' || c == ';' || c == '/' || IsLineBreakChar(c))
                break;
            cursor.Advance();
        }
        // The name is all before the stopping character, without outer blanks: "speed ; fast"
        // gives the name "speed", no value and the comment "; fast".
        const CQSID sidName(TrimBlanks(TextFromRange(pNameBegin, cursor.m_pPos)).GetText(), true);
        CQString comment("");
        if (cursor.Peek() != '=')
        {
            if (cursor.Peek() == ';' || cursor.Peek() == '/')
                comment = RestOfLine(cursor);
            current.AppendEntry(sidName, nullptr, comment);
            cursor.Advance();
            continue;
        }
        cursor.Advance();
        SkipSpacesAndTabs(cursor);
        if (StartsComment(cursor))
        {
            current.AppendEntry(sidName, nullptr, RestOfLine(cursor));
            cursor.Advance();
            continue;
        }
        // Caught here because the value scan below would otherwise start on the line break; the
        // key is kept without a value.
        if (IsLineBreakChar(cursor.Peek()))
        {
            current.AppendEntry(sidName, nullptr, comment);
            cursor.Advance();
            continue;
        }

        const char* pValueBegin = cursor.m_pPos;
        const char cQuote = cursor.Peek();
        if (cQuote == '"' || cQuote == '\'')
        {
            // Up to the matching quote, line breaks and comment signs are part of the value. The
            // other kind of quote does not end it.
            cursor.Advance();
            while (!cursor.AtEnd() && cursor.Peek() != cQuote)
                cursor.Advance();
        }
        else
        {
            while (!cursor.AtEnd() && !IsLineBreakChar(cursor.Peek()) && !StartsComment(cursor))
                cursor.Advance();
        }
        const CQString valueText = TrimBlanks(TextFromRange(pValueBegin, cursor.m_pPos));
        if (StartsComment(cursor))
            comment = RestOfLine(cursor);

        CQVariant* pValue = nullptr;
        // The rest of such a value is taken as it stands and does not go through the value
        // scanner: "str: 12 apples" gives the text "12 apples".
        if (std::strncmp(valueText.GetText(), "str: ", 5) == 0)
            pValue = new str(CQString(valueText.GetText() + 5));
        else
        {
            TTextCursor valueCursor(valueText.GetText());
            pValue = ParseVariant(valueCursor);
        }
        // A value the scanner cannot read drops the whole line, name and comment included.
        if (pValue)
            current.AppendEntry(sidName, pValue, comment);
        // Steps over the line break or closing quote that ended the value. A comment after a
        // closing quote is then read as an entry of its own.
        cursor.Advance();
    }
}

namespace
{
// The writer's lines; false once a line fails to write (every line is still
// attempted), so that a full disk does not pass for a saved file.
bool WriteEntries(CQIniSection& section, CQFile& file, int iDepth)
{
    bool bOk = true;
    const CQString indent = Indent(iDepth);
    CQString line;
    for (const CQIniSection::TIniEntry& entry : section.GetEntries())
    {
        if (entry.m_sidName.IsNull())
        {
            // The write stands left of bOk, here and below, so that it still runs after an earlier
            // failure.
            if (!entry.m_strComment.IsEmpty())
                bOk = file.WriteLine(entry.m_strComment.GetText()) && bOk;
            continue;
        }
        const CQString name = entry.m_sidName.GetText();
        if (CQIniSection* pChild = HeldSection(entry.m_pValue))
        {
            if (!entry.m_strComment.IsEmpty())
                line.Format("%s[%s] %s", indent.GetText(), name.GetText(), entry.m_strComment.GetText());
            else
                line.Format("%s[%s]", indent.GetText(), name.GetText());
            bOk = file.WriteLine(line.GetText()) && bOk;
            // Matches the limit in Parse: a section below depth 64 is written as header and "[/]"
            // only. This also ends the walk if sections hold each other in a circle.
            if (iDepth < QINI_MAX_DEPTH)
                bOk = WriteEntries(*pChild, file, iDepth + 1) && bOk;
            line.Format("%s[/]", indent.GetText());
            bOk = file.WriteLine(line.GetText()) && bOk;
            continue;
        }
        if (!entry.m_pValue)
        {
            line.Format("%s%s = ", indent.GetText(), name.GetText());
            bOk = file.WriteLine(line.GetText()) && bOk;
            continue;
        }
        const CQString valueText = TypedLiteralText(*entry.m_pValue);
        if (!entry.m_strComment.IsEmpty())
            line.Format("%s%s = %s %s", indent.GetText(), name.GetText(), valueText.GetText(),
                        entry.m_strComment.GetText());
        else
            line.Format("%s%s = %s", indent.GetText(), name.GetText(), valueText.GetText());
        bOk = file.WriteLine(line.GetText()) && bOk;
    }
    return bOk;
}
} // namespace

// Does not report a failed line; Save calls WriteEntries directly and so learns of it.
void CQIni::WriteSection(CQIniSection& section, CQFile& file, int iDepth)
{
    WriteEntries(section, file, iDepth);
}

bool CQIni::Save()
{
    // Saving an object may give indices to further objects; they join the
    // end of the list and are saved in the same pass.
    for (size_t i = 0; i < m_PendingObjects.size(); ++i)
    {
        // The pointer is copied out because SaveVars can grow the list and move its storage. If
        // the object with index 1000000 sets another one, that one gets 1000001, joins the list
        // and is reached by the next pass. Queued objects are not counted, so they must live until
        // here.
        CQObject* pObject = m_PendingObjects[i];
        CQVarObjectPtr section = m_pRoot->GetChild(CQSID::FromNumber(static_cast<int32_t>(m_ObjectIndices[pObject])), true);
        CQVarObject* pVarObject = CQVarObject::DynamicCast(pObject);
        if (!section || !pVarObject)
            continue;
        // Written before the object's own values, since GetSectionByIndex needs the class name to
        // know what to make.
        section->SetSID(CQSID("class", true), CQSID(pObject->GetClass()->m_pszName, true));
        pVarObject->SaveVars(*section);
    }
    // GetSectionIndex queues an object only when it first gives it an index, so later saves write
    // the section as it stands now.
    m_PendingObjects.clear();

    // Settings are the player's: a crash while saving must not leave half a file.
    struct TJob
    {
        static bool Write(CQFile& file, void* pContext)
        {
            return WriteEntries(*static_cast<CQIniSection*>(pContext), file, 0);
        }
    };
    return WriteFileReplacing(m_strPath.GetText(), &TJob::Write, m_pRoot);
}

uint32_t CQIni::GetSectionIndex(CQObject* pObject)
{
    auto found = m_ObjectIndices.find(pObject);
    if (found != m_ObjectIndices.end())
        return found->second;
    // An index whose section came from the file belongs to the object saved
    // there; handing it out again would overwrite that object's values.
    while (m_RebuiltObjects.count(m_uNextObjectIndex) ||
           m_pRoot->FindVar(CQSID::FromNumber(static_cast<int32_t>(m_uNextObjectIndex))))
        ++m_uNextObjectIndex;
    // With sections 1000000 and 1000001 read from a file, the first new object gets 1000002. The
    // counter only moves forward, so an index is not given out twice.
    const uint32_t uIndex = m_uNextObjectIndex++;
    m_ObjectIndices[pObject] = uIndex;
    m_PendingObjects.push_back(pObject);
    return uIndex;
}

// The returned pointer is borrowed: the count belongs to the ini, and a caller who needs the
// object longer than that must add one.
CQObject* CQIni::GetSectionByIndex(uint32_t uIndex, bool bReload)
{
    auto found = m_RebuiltObjects.find(uIndex);
    if (found != m_RebuiltObjects.end())
    {
        if (!found->second)
            return nullptr;
        if (!bReload)
            return found->second;
        // Callers may still hold the old object; it lives as long as the ini.
        m_RetiredObjects.push_back(found->second);
        // While the slot is null, a nested request for this index gets null instead of starting a
        // second rebuild.
        found->second = nullptr;
    }
    else
        m_RebuiltObjects[uIndex] = nullptr;

    CQObject* pResult = nullptr;
    CQVarObjectPtr section = m_pRoot->GetChild(CQSID::FromNumber(static_cast<int32_t>(uIndex)), false);
    CQSID sidClass;
    if (section && section->GetSID(CQSID("class", true), sidClass, true))
    {
        // Only property objects are made: no other class's factory runs on
        // the say-so of a file.
        const TClassRecord* pRecord = FindClassById(sidClass);
        if (pRecord && pRecord->m_pfnFactory && IsClassDerivedFrom(pRecord, &CQVarObject::s_ClassRecord))
        {
            CQObject* pObject = pRecord->m_pfnFactory();
            CQVarObject* pVarObject = CQVarObject::DynamicCast(pObject);
            if (pVarObject)
            {
                pVarObject->AddRef();
                // Entered before LoadVars, so that sections which refer to each other in a circle
                // find this object rather than build it again without end.
                m_RebuiltObjects[uIndex] = pVarObject;
                if (pVarObject->LoadVars(*section))
                    pResult = pVarObject;
                else
                {
                    // The slot is emptied before the release, so that code run by the object's
                    // destructor cannot fetch the dying object.
                    m_RebuiltObjects[uIndex] = nullptr;
                    pVarObject->Release();
                }
            }
            else
                delete pObject;
        }
    }
    // A failure leaves no slot behind, so a later request tries again, for example once the
    // section has been added. After a failed reload the old object stays alive in the retired list
    // but is no longer found.
    if (!pResult)
        m_RebuiltObjects.erase(uIndex);
    return pResult;
}

// ---------------------------------------------------------------- forwarding

bool CQIni::GetVar(CQSID sidName, CQVariant& out) { return m_pRoot->GetVar(sidName, out); }
// The ini has no entries of its own; these calls work on the root section.
bool CQIni::SetVar(CQSID sidName, const CQVariant& in) { return m_pRoot->SetVar(sidName, in); }
bool CQIni::RemoveVar(CQSID sidName) { return m_pRoot->RemoveVar(sidName); }
CQVariant* CQIni::FindVar(CQSID sidName) { return m_pRoot->FindVar(sidName); }
CQVariant* CQIni::CloneVar(CQSID sidName) { return m_pRoot->CloneVar(sidName); }
// The root was made with this ini as its owner, so the stored index comes back to
// GetSectionByIndex here.
CQObject* CQIni::GetObject(CQSID sidName, bool bReload) { return m_pRoot->GetObject(sidName, bReload); }
bool CQIni::SetObject(CQSID sidName, CQObject* pObject) { return m_pRoot->SetObject(sidName, pObject); }
void CQIni::CreateIterator(CQVarIterator*& rpChain) { m_pRoot->CreateIterator(rpChain); }
CQVarObjectPtr CQIni::GetChild(CQSID sidName, bool bCreate) { return m_pRoot->GetChild(sidName, bCreate); }

QCLASS_REGISTER(CQIni, CQVarObject)
