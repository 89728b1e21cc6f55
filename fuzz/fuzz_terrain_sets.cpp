// The input up to the first zero byte is the terrain texture table
// "data/db/terrain/textures.tsv", the rest a terrain set file: the table is
// loaded, the set read from the file, made current (its layer textures get
// their models), written into a property object, read back, cloned and
// copied, and the sets of maps dropped again.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQVarList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CInputFiles& input = CInputFiles::Mounted();
    const uint8_t* pCursor = pData;
    const uint8_t* pEnd = pData + uSize;
    input.TakePart("db/terrain/textures.tsv", pCursor, pEnd);
    input.File("db/terrain/sets/fuzz.ini").assign(pCursor, pEnd);
    {
        CData data;
        data.LoadTerrainTextures();
        data.LoadTerrainSets();
        CTerrainSet* pSet = new CTerrainSet;
        pSet->Load("fuzz", CTerrainSet::KIND_MAP, "data/db/terrain/sets/fuzz.ini");
        data.AddTerrainSet(pSet);
        data.ApplyTerrainSet(CTerrainSet::KIND_MAP, pSet->m_sName.IsEmpty() ? "fuzz" : pSet->m_sName.GetText());
        pSet->GetFirstLayerTexture();
        pSet->GetLayerTexture(pSet->m_iRocksLayer);

        CQVarObjectPtr spSaved(new CQVarList);
        pSet->SaveToVars(*spSaved);
        CTerrainSet* pAgain = new CTerrainSet;
        pAgain->LoadVars(*spSaved);
        pAgain->m_iKind = CTerrainSet::KIND_MAP;
        data.AddTerrainSet(pAgain);
        CTerrainSet* pClone = pAgain->Clone();
        pClone->AddRef();
        pSet->CopyTo(*pClone, true);
        pClone->Release();
        data.ReloadTerrainSets();
    }
    return 0;
}
