// The texture detail levels of the database: the widths each texture group
// loads at per quality level, and the fallback table by image width.
#include <cstring>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/IDataScene.h"
#include "Src/Common/Settings/AppConfig.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Decides how wide a texture should be loaded for a quality level from 0 (vhigh) to 3 (low).
// LoadTextureLods spreads the widths of each texture group over the files that the root tree lists
// for it, and keeps a second table by image width. LodWidthFor first rules out certain paths, then
// asks the per-file map, then that table. The root tree must therefore be loaded before
// LoadTextureLods runs.
const char* const QUALITY_COLUMNS[4] = {"vhigh", "high", "med", "low"};

int ClampQuality(int iQuality)
{
    // Every result is a valid index into QUALITY_COLUMNS: -2 becomes 0 and 7 becomes 3.
    return iQuality < 0 ? 0 : (iQuality > 3 ? 3 : iQuality);
}

// A missing cell and -1 count as 0.
int ReadWidth(CQVarList& row, const char* pszColumn)
{
    const CQVariant* pCell = row.FindVar(CQSID(pszColumn, true));
    const int iWidth = pCell ? CQVariant::ToInt(*pCell) : 0;
    return iWidth == -1 ? 0 : iWidth;
}

int WidthAt(const TTexLod& lod, int iQuality)
{
    switch (iQuality) {
    case 0: return lod.m_iVHigh;
    case 1: return lod.m_iHigh;
    case 2: return lod.m_iMed;
    default: return lod.m_iLow;
    }
}

// The file name after the last '/' or '\\', lower-cased.
std::string FileNameKey(const char* pszPath)
{
    const char* pszName = pszPath;
    for (const char* p = pszPath; *p; ++p) {
        if (*p == '/' || *p == '\\')
            pszName = p + 1;
    }
    CQString name(pszName);
    name.MakeLower();
    return name.GetText();
}

bool IsScreenImagePath(const char* pszPath)
{
    // The slashes on both sides are part of the match, so a path that starts with "ui/" does not
    // count.
    for (const char* pszFolder : {"/ui/", "/movies/", "/avatars/", "/loading/", "/maps/", "/selection/"}) {
        if (StrFindNoCase(pszPath, pszFolder))
            return true;
    }
    return false;
}
}  // namespace

void CData::ReleaseTextureLods()
{
    // Gives back the reference that LoadTextureLods took with AddRef.
    if (m_spTexBase)
        m_spTexBase->Release();
    m_spTexBase = nullptr;
    m_mapTexLods.clear();
}

void CData::LoadTextureLods()
{
    CQTSV* pBase = CQTSV::CreateFromFile("data/db/textures/base.tsv", nullptr, nullptr);
    if (pBase)
        pBase->AddRef();
    ReleaseTextureLods();
    m_spTexBase = pBase;

    static const CQSID s_sidKeys("texture_keys", true);
    TVarTreeItem* pKeys = m_spRoot ? m_spRoot->FindChild(s_sidKeys) : nullptr;
    CQTSV* pLods = CQTSV::CreateFromFile("data/db/textures/texlods.tsv", nullptr, nullptr);
    CQVarObjectPtr spLods(pLods);
    for (int iRow = 0; pLods && iRow < pLods->GetRowCount(); ++iRow) {
        CQVarList& row = *pLods->GetRow(iRow);
        const CQVariant* pGroup = row.FindVar(CQSID("tex", true));
        TTexLod lod;
        lod.m_iVHigh = ReadWidth(row, "vhigh");
        lod.m_iHigh = ReadWidth(row, "high");
        lod.m_iMed = ReadWidth(row, "med");
        lod.m_iLow = ReadWidth(row, "low");
        // Without the group's entry under texture_keys there are no file names to attach the
        // widths to, so the row has no effect.
        if (!pGroup || !pKeys || !pKeys->m_pSubtree)
            continue;
        TVarTreeItem* pGroupItem = pKeys->m_pSubtree->FindChild(CQSID(pGroup->GetString().GetText(), true));
        if (!pGroupItem || !pGroupItem->m_pSubtree)
            continue;
        for (int i = 0; i < pGroupItem->m_pSubtree->GetItemCount(); ++i) {
            const TVarTreeItem* pFile = pGroupItem->m_pSubtree->GetItem(i);
            if (!pFile || !pFile->m_pValue)
                continue;
            CQString name = pFile->m_pValue->GetString();
            name.MakeLower();
            // FindTexLod searches by bare file name in lower case, so the tree's value has to be a
            // name without a folder. A file listed in two groups keeps the widths of the later
            // row.
            m_mapTexLods[name.GetText()] = lod;
        }
    }

    m_iTexQuality = ClampQuality(GetAppConfigInt("tex_lod", 1));
    m_bTexLodIgnore = GetAppConfigInt("tex_lod_ignore", 0) != 0;
    // Told last, when the tables and the quality are already in place.
    IDataScene::Get().OnTextureLodsLoaded(m_iTexQuality);
}

const TTexLod* CData::FindTexLod(const char* pszFileName) const
{
    // The pointer returned leads into the map and is valid until ReleaseTextureLods clears it,
    // which each LoadTextureLods also does.
    auto it = m_mapTexLods.find(FileNameKey(pszFileName ? pszFileName : ""));
    return it == m_mapTexLods.end() ? nullptr : &it->second;
}

// Returns 0 for a path that is ruled out and -1 when neither table has an answer. A per-file entry
// wins whatever the image width: with med 512 for "grass.dds", quality 2 gives 512 for any path
// ending in that name.
int CData::LodWidthFor(const char* pszPath, uint32_t uImageWidth, int iQuality, bool bCallbackRules) const
{
    if (!pszPath)
        pszPath = "";
    if (bCallbackRules ? (m_bTexLodIgnore || IsScreenImagePath(pszPath)) : strstr(pszPath, "/ui/") != nullptr)
        return 0;
    iQuality = ClampQuality(iQuality);
    if (const TTexLod* pLod = FindTexLod(pszPath))
        return WidthAt(*pLod, iQuality);
    int iWidth = -1;
    if (!m_spTexBase)
        return iWidth;
    const CQSID sidBase("base", true);
    const CQSID sidColumn(QUALITY_COLUMNS[iQuality], true);
    for (int iRow = 0; iRow < m_spTexBase->GetRowCount(); ++iRow) {
        CQVarList& row = *m_spTexBase->GetRow(iRow);
        const CQVariant* pBase = row.FindVar(sidBase);
        // Both sides are widened to 64 bits so that a base of -1 cannot equal an unsigned width of
        // 4294967295.
        if (!pBase || static_cast<int64_t>(CQVariant::ToInt(*pBase)) != static_cast<int64_t>(uImageWidth))
            continue;
        // The search goes on after a match, so the last row with this base and a cell in the
        // column decides.
        if (const CQVariant* pCell = row.FindVar(sidColumn))
            iWidth = CQVariant::ToInt(*pCell);
    }
    return iWidth;
}
