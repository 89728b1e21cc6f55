// The database's terrain textures and terrain sets: the texture table, the
// set folders, the lookups and making a set current.
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Data/DataUtilities.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Keeps the database's terrain texture records and its reference-counted terrain sets.
// LoadTerrainTextures turns table rows into records with a resolved path, and LoadTerrainSets
// fills the set list with a blank set and then the sets of two folders. Loading the textures drops
// the sets, so LoadTerrainSets has to run after it to bring them back. ApplyTerrainSet looks a set
// up by name and kind, makes it current and has it load its layer textures. ReloadTerrainSets
// drops the map sets and picks a new current set if it was one of them.
const char* const TERRAIN_TEXTURE_FOLDER = "Data/Terrain/Textures/";

CQString LowerTerrainText(const char* pszText)
{
    CQString text(pszText ? pszText : "");
    text.MakeLower();
    return text;
}

// The part after the last '/' or '\\'.
const char* TerrainFileNamePart(const char* pszPath)
{
    // The result points into pszPath and lives no longer than that text. A path that ends in a
    // slash has an empty name: "grass/" gives "".
    const char* pszName = pszPath ? pszPath : "";
    for (const char* p = pszName; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            pszName = p + 1;
    }
    return pszName;
}

// Step 2 of LoadTerrainTextures: "folder/file" of every file in the texture
// folders, skipping folders whose names begin with "." or "!".
CQStringVector ListTextureFolderFiles()
{
    CQStringVector files;
    if (!g_Files)
        return files;
    CQFileFind* pFolders = g_Files->FindFirst("data/terrain/textures/*");
    if (!pFolders)
        return files;
    while (pFolders->Next())
    {
        const char* pszFolder = pFolders->GetName();
        if ((pFolders->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY) == 0 || pszFolder[0] == '.' ||
            pszFolder[0] == '!')
            continue;
        CQString pattern;
        pattern.Format("data/terrain/textures/%s/*", pszFolder);
        pattern.MakeLower();
        ForEachDataFile(pattern.GetText(), [&](CQFileFind& find) {
            CQString entry;
            // Entries keep the case the file system reports, such as "forest/Moss.dds", so the
            // caller lowers them before it compares.
            entry.Format("%s/%s", pszFolder, find.GetName());
            files.push_back(entry);
        });
    }
    delete pFolders;
    return files;
}

// The localised text of a key in 8 bits.
CQString LocalisedName(const char* pszKey)
{
    return CQString::FromUtf16(GetGameText(pszKey));
}
}  // namespace

//------------------------------------------------------------ textures

void CData::DeleteTerrainTextures()
{
    for (TTerrainTexture* pTexture : m_lstTerrainTextures)
    {
        // DestroyTerrainTexture works on the record's contents, so it has to come before the
        // delete.
        DestroyTerrainTexture(pTexture);
        delete pTexture;
    }
    m_lstTerrainTextures.clear();
}

void CData::LoadTerrainTextures()
{
    // The sets name these records: they go first.
    DeleteTerrainSets();
    DeleteTerrainTextures();
    // spTable keeps the table alive until the function ends. If the file cannot be read, the
    // texture list stays empty, because the old records are already gone.
    CQVarObjectPtr spTable(CQTSV::CreateFromFile("data/db/terrain/textures.tsv", nullptr, nullptr));
    CQTSV* pTable = static_cast<CQTSV*>(spTable.Get());
    if (!pTable)
        return;
    const CQStringVector folderFiles = ListTextureFolderFiles();
    static const CQSID s_sidSize("size", true);
    static const CQSID s_sidFile("file", true);
    static const CQSID s_sidDetail("detail", true);
    static const CQSID s_sidType("type", true);
    for (int i = 0; i < pTable->GetRowCount(); ++i)
    {
        CQVarList* pRow = pTable->GetRow(i);
        if (!pRow)
            continue;
        TTerrainTexture* pTexture = new TTerrainTexture;
        pTexture->m_iSize = pRow->GetIntDefault(s_sidSize, 0);
        CQString file;
        // A row without a file name yields no record; the half-built one is destroyed in the same
        // way as a listed one.
        if (!pRow->GetStr(file, s_sidFile) || file.IsEmpty())
        {
            DestroyTerrainTexture(pTexture);
            delete pTexture;
            continue;
        }
        pRow->GetStr(pTexture->m_sDetail, s_sidDetail);
        CQString type;
        if (pRow->GetStr(type, s_sidType) && !type.IsEmpty())
            pTexture->m_kType = CQSID(type.GetText(), true);
        file.MakeLower();
        // The first try is directly under the texture folder: "Moss.dds" becomes
        // "Data/Terrain/Textures/moss.dds".
        pTexture->m_sFile = CQString::ConcatToText(TERRAIN_TEXTURE_FOLDER, file);
        // The table may name a texture without its folder.
        if (!g_Files || !g_Files->Exists(pTexture->m_sFile.GetText()))
        {
            for (const CQString& entry : folderFiles)
            {
                // The first entry with the same file name wins: "forest/Moss.dds" matches
                // "moss.dds" and gives "Data/Terrain/Textures/forest/Moss.dds". The table's text
                // is compared whole, so a name that carries a folder cannot match. Without a match
                // the first path stays and the record is still listed.
                if (LowerTerrainText(TerrainFileNamePart(entry.GetText())).Equals(file.GetText()))
                {
                    pTexture->m_sFile = CQString::ConcatToText(TERRAIN_TEXTURE_FOLDER, entry);
                    break;
                }
            }
        }
        pTexture->m_iBaseSize = pTexture->m_iSize;
        pTexture->m_bPending = true;
        pTexture->m_bHasLayerNodes = false;
        m_lstTerrainTextures.push_back(pTexture);
    }
}

TTerrainTexture* CData::GetFirstTerrainTexture() const
{
    return m_lstTerrainTextures.empty() ? nullptr : m_lstTerrainTextures.front();
}

// Only the file names are compared, so the folder in pszFile is ignored, and of two textures with
// one name in different folders the one loaded first is returned.
TTerrainTexture* CData::FindTerrainTexture(const char* pszFile) const
{
    const CQString name = LowerTerrainText(TerrainFileNamePart(pszFile));
    if (name.IsEmpty())
        return nullptr;
    for (TTerrainTexture* pTexture : m_lstTerrainTextures)
    {
        if (LowerTerrainText(TerrainFileNamePart(pTexture->m_sFile.GetText())).Equals(name.GetText()))
            return pTexture;
    }
    return nullptr;
}

//------------------------------------------------------------ sets

void CData::DeleteTerrainSets()
{
    // The current set may be one of those released below, so the pointer is cleared before it
    // could dangle.
    m_pCurTerrainSet = nullptr;
    for (CTerrainSet* pSet : m_aTerrainSets)
        pSet->Release();
    m_aTerrainSets.clear();
}

void CData::AddTerrainSet(CTerrainSet* pSet)
{
    if (!pSet)
        return;
    // The list holds its own reference to each set; DeleteTerrainSets and ReloadTerrainSets give
    // it back.
    pSet->AddRef();
    m_aTerrainSets.push_back(pSet);
}

void CData::LoadTerrainSets()
{
    DeleteTerrainSets();
    // The blank set goes in first, which makes it the front of the list, the set ApplyTerrainSet
    // falls back to for an unknown name.
    CTerrainSet* pBlank = new CTerrainSet;
    pBlank->Load(" ", CTerrainSet::KIND_BLANK, nullptr);
    AddTerrainSet(pBlank);

    auto loadFolder = [&](const char* pszPattern, int iKind) {
        ForEachDataFile(pszPattern, [&](CQFileFind& find) {
            CTerrainSet* pSet = new CTerrainSet;
            // This temporary reference lets one Release below serve both outcomes: a set that
            // failed to load is given up, while a listed one lives on through the reference taken
            // by AddTerrainSet.
            pSet->AddRef();
            if (pSet->Load(DataFileBaseName(find).GetText(), iKind, find.GetPath()))
                AddTerrainSet(pSet);
            pSet->Release();
        });
    };
    loadFolder("data/db/terrain/sets/*.*", CTerrainSet::KIND_DATA);
    loadFolder("local/cfg/terrain/sets/*.*", CTerrainSet::KIND_LOCAL);
    if (m_aTerrainSets.empty())
        AddDefaultTerrainSet();
}

void CData::AddDefaultTerrainSet()
{
    CTerrainSet* pSet = new CTerrainSet;
    pSet->Load(LocalisedName("dev_default_terset").GetText(), CTerrainSet::KIND_DATA, nullptr);
    AddTerrainSet(pSet);
}

// A set of the wanted kind is returned at once, so the first such match wins. Among other kinds
// the last match wins, in the order map, data, local: if "desert" is asked for as a map set but
// exists as two data sets and a local one, the second data set is returned.
CTerrainSet* CData::FindTerrainSet(const char* pszName, int iKind)
{
    const CQString name = LowerTerrainText(pszName);
    CTerrainSet* apLast[3] = {};   // the last match of kinds 0, 1 and 2
    for (CTerrainSet* pSet : m_aTerrainSets)
    {
        // An empty or null name matches every set, which leaves the kind alone to decide.
        if (!name.IsEmpty() && !LowerTerrainText(pSet->m_sName.GetText()).Equals(name.GetText()))
            continue;
        if (pSet->m_iKind == iKind)
            return pSet;
        // The range check keeps the kind inside the three slots of apLast.
        if (pSet->m_iKind >= 0 && pSet->m_iKind <= 2)
            apLast[pSet->m_iKind] = pSet;
    }
    for (int iFallback : {CTerrainSet::KIND_MAP, CTerrainSet::KIND_DATA, CTerrainSet::KIND_LOCAL})
    {
        if (apLast[iFallback])
            return apLast[iFallback];
    }
    return nullptr;
}

bool CData::ApplyTerrainSet(int iKind, const char* pszName)
{
    // An empty name means no set at all and counts as success. A name of a single space is not
    // empty and goes through the lookup.
    if (!pszName || !*pszName)
    {
        m_pCurTerrainSet = nullptr;
        return true;
    }
    // The problems of one activation (a missing set, its missing textures)
    // end in one box.
    CDataProblemBatch batch(this);
    CTerrainSet* pSet = FindTerrainSet(pszName, iKind);
    if (!pSet)
    {
        ReportProblem("Terrain set not found: %s", pszName);
        if (m_aTerrainSets.empty())
            return false;
        pSet = m_aTerrainSets.front();
    }
    // The set becomes current before its textures load, so after a false from LoadLayerTextures it
    // is still the current one.
    m_pCurTerrainSet = pSet;
    if (!pSet->LoadLayerTextures())
        return false;
    pSet->ResetLayerSizes();
    pSet->ApplyCliffStretch();
    return true;
}

void CData::ReloadTerrainSets()
{
    bool bCurrentDeleted = false;
    TTerrainSetList kept;
    for (CTerrainSet* pSet : m_aTerrainSets)
    {
        if (pSet->m_iKind != CTerrainSet::KIND_MAP)
        {
            // Kept sets move over with the reference the old list held, so no AddRef is needed;
            // only the dropped map sets are released.
            kept.push_back(pSet);
            continue;
        }
        if (pSet == m_pCurTerrainSet)
        {
            m_pCurTerrainSet = nullptr;
            bCurrentDeleted = true;
        }
        pSet->Release();
    }
    m_aTerrainSets.swap(kept);
    if (m_aTerrainSets.empty())
        AddDefaultTerrainSet();
    if (bCurrentDeleted)
    {
        // The list cannot be empty here, since a default set was added above if nothing was kept.
        CTerrainSet* pFirst = m_aTerrainSets.front();
        ApplyTerrainSet(pFirst->m_iKind, pFirst->m_sName.GetText());
    }
}

//------------------------------------------------------------ over g_Data

CTerrainSet* FindTerrainSet(const char* pszName, int iKind)
{
    return g_Data ? g_Data->FindTerrainSet(pszName, iKind) : nullptr;
}

// The kind comes first here, but the name comes first in FindTerrainSet.
bool ApplyTerrainSet(int iKind, const char* pszName)
{
    return g_Data && g_Data->ApplyTerrainSet(iKind, pszName);
}
