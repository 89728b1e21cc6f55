/*
 * Chooses the text language and fills g_GameTexts from tab-separated tables and briefing files.
 * CData::LoadTexts runs ChooseTextLanguage before FillTextTable, because the folder paths and the
 * table columns are both derived from g_sLanguage and g_sBaseLanguage. Files are collected by
 * pattern, read, converted from UTF-8 to UTF-16 and added by name, so the order of loading decides
 * which text remains. The table and briefing loaders do nothing while g_GameTexts is null, which
 * is why FillTextTable creates it first.
 */
#include "Src/Common/Data/CDataTexts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Data/Languages.h"
#include "Src/Common/Settings/GameSettings.h"
#include "Src/Common/Settings/IAppHost.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Makes each cell a text variant, so that a cell such as "007" keeps its zeros instead of being
// read as a number.
CQVariant* TextTableCell(CQSID, const CQString& cell, int)
{
    return new str(cell);
}

// A cell's text; false when the row has no such cell.
bool ReadCell(CQVarList& row, CQSID sidColumn, CQString& out)
{
    str value;
    // A null column id counts as a missing cell, so callers may pass a language column that does
    // not exist. On failure the output keeps its old text.
    if (sidColumn.IsNull() || !row.GetVar(sidColumn, value))
        return false;
    out = value.GetString();
    return true;
}

// The column id of "text:" + language, or null when no table names it yet.
CQSID LanguageColumn(const CQString& language)
{
    if (language.IsEmpty())
        return CQSID();
    CQString name("text:");
    name.AppendString(language);
    return CQSID(name.GetText(), false);
}

// UTF-8 of a known length; invalid sequences become U+FFFD.
CQStringW WideFromUtf8(const char* pText, size_t uLength)
{
    // The first call has no buffer and only counts the UTF-16 units; the second fills a buffer of
    // that size. Two bytes of UTF-8 for "é", for example, need one unit.
    const size_t uUnits = Utf8ToUtf16(pText, uLength, nullptr, 0);
    // Empty text, and text too long for the int length below, both give an empty string.
    if (uUnits == 0 || uUnits > static_cast<size_t>(INT32_MAX / 2))
        return CQStringW();
    std::vector<char16_t, CQSTLAllocator<char16_t>> units(uUnits);
    Utf8ToUtf16(pText, uLength, units.data(), uUnits);
    return CQStringW::FromBuffer(units.data(), static_cast<int>(uUnits));
}

// An empty file is a success with empty content. If the file cannot be opened, the output is left
// as it was; if reading fails, it is emptied.
bool ReadWholeFile(const char* pszPath, std::vector<char, CQSTLAllocator<char>>& out)
{
    CQFile* pFile = g_Files ? g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_ALL) : nullptr;
    if (!pFile)
        return false;
    const uint32_t uSize = pFile->GetSize();
    out.resize(uSize);
    uint32_t uRead = 0;
    const bool bRead = uSize == 0 || pFile->Read(out.data(), uSize, &uRead);
    delete pFile;
    // Cuts the buffer to the bytes really read, in case there were fewer than the size promised.
    out.resize(bRead ? uRead : 0);
    return bRead;
}

bool ReadSettingText(CQVarObject* pSettings, const char* pszName, CQString& out)
{
    str value;
    if (!pSettings || !pSettings->GetVar(CQSID(pszName, true), value))
        return false;
    out = value.GetString();
    return true;
}

// Leaves the output alone when the setting is missing, so a caller can read several sources in
// turn and the last one that has the value wins.
bool ReadSettingInt(CQVarObject* pSettings, const char* pszName, int& out)
{
    int_ value(0);
    if (!pSettings || !pSettings->GetVar(CQSID(pszName, true), value))
        return false;
    out = CQVariant::ToInt(value);
    return true;
}

// Paths of the files a search finds, without folders and names that begin
// with '.'.
void CollectFiles(const char* pszPattern, CQStringVector& out)
{
    CQFileFind* pFind = g_Files && pszPattern ? g_Files->FindFirst(pszPattern) : nullptr;
    if (!pFind)
        return;
    while (pFind->Next()) {
        if ((pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY) || pFind->GetName()[0] == '.')
            continue;
        CQString path(pFind->GetPath());
        // Lower case makes the sorting and the briefing names independent of how the files are
        // spelled on disk.
        path.MakeLower();
        out.push_back(path);
    }
    delete pFind;
}
// The tree the texts' database fallback reads.
CQVarObject* DatabaseTree()
{
    // Evaluated at each call, so it follows g_Data and gives null while there is no database.
    return g_Data ? g_Data->GetRoot() : nullptr;
}
}  // namespace

void ChooseTextLanguage(CQVarObject* pUserSettings, const char* pszConfigPath, const TLanguage* pUserDefault)
{
    g_sLanguage = "en";
    CQString language;
    // A stored "lang" settles the choice; the default language and both "lang_id" values are then
    // not looked at.
    if (ReadSettingText(pUserSettings, "lang", language)) {
        g_sLanguage = language;
    } else {
        if (pUserDefault && pUserDefault->m_pszName)
            g_sLanguage = pUserDefault->m_pszName;
        int iLanguageId = 0;
        if (pszConfigPath && g_Files) {
            CQVarObjectPtr spConfig(CQIni::CreateFromFile(pszConfigPath, false));
            ReadSettingInt(spConfig.Get(), "lang_id", iLanguageId);
        }
        // Read after the configuration file, so the user's id replaces it: with 1031 in the file
        // and 1033 in the user settings, 1033 is looked up.
        ReadSettingInt(pUserSettings, "lang_id", iLanguageId);
        // Ids are 16 bits: a larger number names no language.
        const TLanguage* pRow =
            iLanguageId > 0 && iLanguageId <= 0xFFFF ? FindLanguageById(static_cast<uint16_t>(iLanguageId)) : nullptr;
        // Without a matching row the user's default language stays, or "en" if there is none.
        if (pRow) {
            g_sLanguage = pRow->m_pszName;
            if (pUserSettings) {
                // Storing the name makes the next call take the first branch, and the zero keeps
                // the old id from being applied again.
                pUserSettings->SetVar(CQSID("lang", true), str(g_sLanguage));
                pUserSettings->SetVar(CQSID("lang_id", true), int_(0));
            }
        }
    }
    // Read once more so that g_sLanguage agrees with what the settings now hold, including a value
    // written just above.
    if (ReadSettingText(pUserSettings, "lang", language))
        g_sLanguage = language;
    // Must come last, since the base is derived from the final language.
    g_sBaseLanguage = BaseLanguageOf(g_sLanguage);
}

void FillTextTable()
{
    if (g_GameTexts) {
        // The existing table is emptied and reused, so pointers to it stay valid across a reload.
        g_GameTexts->Clear();
    } else {
        RegisterExitObject(CTexts::Create());
    }
    CData::LoadTextTable("DATA/DB/etc/texts_dev.tsv");
    CData::LoadTextFolder("data/texts/en/*.tsv");
    // A '-' marks a regional language, which is loaded over its base: "pt-br" with the base "pt"
    // gives the order en, pt, pt-br.
    const bool bRegional = g_sLanguage.Find('-') >= 0;
    const bool bLanguage = !g_sLanguage.IsEmpty();
    CQString path;
    if (bRegional)
        CData::LoadTextFolder(path.Format("data/texts/%s/*.tsv", g_sBaseLanguage.GetText()).GetText());
    if (bLanguage)
        CData::LoadTextFolder(path.Format("data/texts/%s/*.tsv", g_sLanguage.GetText()).GetText());
    CData::LoadBriefings("data/texts/en/briefings/");
    if (bRegional)
        CData::LoadBriefings(path.Format("data/texts/%s/briefings/", g_sBaseLanguage.GetText()).GetText());
    if (bLanguage)
        CData::LoadBriefings(path.Format("data/texts/%s/briefings/", g_sLanguage.GetText()).GetText());
}

// Works without an application host too: the settings are then null and the configuration file is
// "EXE/config.ini".
void CData::LoadTexts()
{
    IAppHost* pHost = IAppHost::GetCurrent();
    IGameSettings* pSettings = pHost ? pHost->GetSettings() : nullptr;
    CQString configPath("EXE/");
    configPath.AppendString(pHost ? pHost->GetConfigFileName() : CQString("config.ini"));
    ChooseTextLanguage(pSettings ? pSettings->GetVars() : nullptr, configPath.GetText(), FindUserDefaultLanguage());
    FillTextTable();
    CTexts::SetDataTreeSource(&DatabaseTree);
}

void CData::LoadTextFolder(const char* pszPattern)
{
    CQStringVector paths;
    CollectFiles(pszPattern, paths);
    // The order in which a search returns files is not fixed; sorting makes it repeatable which
    // file overrides which.
    std::sort(paths.begin(), paths.end(), CQTextNameLess());
    for (const CQString& path : paths)
        LoadTextTable(path.GetText());
}

void CData::LoadTextTable(const char* pszPath)
{
    if (!g_GameTexts || !pszPath)
        return;
    CQVarObjectPtr spTable(CQTSV::CreateFromFile(pszPath, &TextTableCell, nullptr));
    CQTSV* pTable = CQTSV::DynamicCast(spTable.Get());
    if (!pTable || pTable->GetRowCount() == 0)
        return;
    // Looked up only after the table has been parsed, because these lookups do not create ids and
    // a column name may first become known from the file itself.
    const CQSID sidName("sid", false);
    const CQSID sidText("text", false);
    const CQSID sidLanguage = LanguageColumn(g_sLanguage);
    const CQSID sidBase = g_sLanguage.Find('-') >= 0 ? LanguageColumn(g_sBaseLanguage) : CQSID();
    CQString name;
    CQString text;
    for (int i = 0; i < pTable->GetRowCount(); ++i) {
        CQVarList* pRow = pTable->GetRow(i);
        if (!pRow || !ReadCell(*pRow, sidName, name) || name.IsEmpty())
            continue;
        // The first non-empty cell wins, from the language column, then the base column. The plain
        // "text" cell is the last resort and is accepted even when empty. For "de-at", an empty
        // "text:de-at" and "Ja" in "text:de" give "Ja".
        const bool bFound = (ReadCell(*pRow, sidLanguage, text) && !text.IsEmpty()) ||
                            (ReadCell(*pRow, sidBase, text) && !text.IsEmpty()) || ReadCell(*pRow, sidText, text);
        // A row with none of these columns adds nothing, so a text from an earlier file stays.
        if (!bFound)
            continue;
        g_GameTexts->Add(name.GetText(), WideFromUtf8(text.GetText(), static_cast<size_t>(text.GetLength())));
    }
}

void CData::LoadBriefings(const char* pszFolder)
{
    if (!g_GameTexts || !pszFolder)
        return;
    CQString pattern(pszFolder);
    pattern.Append("*.txt");
    CQStringVector paths;
    CollectFiles(pattern.GetText(), paths);
    std::vector<char, CQSTLAllocator<char>> content;
    for (const CQString& path : paths) {
        if (!ReadWholeFile(path.GetText(), content))
            continue;
        // The name: the lower-cased file name up to its last '.'.
        const char* pszFile = strrchr(path.GetText(), '/');
        // For "data/texts/en/briefings/mission01.txt" this points at "mission01.txt"; the last dot
        // is 9 characters further on, which gives "briefings.mission01".
        pszFile = pszFile ? pszFile + 1 : path.GetText();
        const char* pszDot = strrchr(pszFile, '.');
        CQString name("briefings.");
        name.AppendString(CQString::FromBuffer(pszFile, static_cast<int>(pszDot ? pszDot - pszFile : strlen(pszFile))));
        // A byte-order mark is not part of the text.
        size_t uSkip = 0;
        // The size is tested first, so that files shorter than three bytes are not read past their
        // end.
        if (content.size() >= 3 && static_cast<unsigned char>(content[0]) == 0xEF &&
            static_cast<unsigned char>(content[1]) == 0xBB && static_cast<unsigned char>(content[2]) == 0xBF)
            uSkip = 3;
        g_GameTexts->Add(name.GetText(), WideFromUtf8(content.data() + uSkip, content.size() - uSkip));
    }
}
