// The input is the body of an item template in data-tree text: the
// database loads it beside a small unit definition, the template is rolled
// at levels 0 to 4 and 255 with 16 seeds, and each item made is applied to
// the unit's copied definition of a faction slot, its stats included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/Items.h"
#include "fuzz/InputFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CInputFiles& input = CInputFiles::Mounted();
    const std::string strBody(reinterpret_cast<const char*>(pData), uSize);
    const std::string strText = "item fuzz {\n" + strBody + "\n}\n";
    input.File("db/items/fuzz.dt").assign(strText.begin(), strText.end());
    const std::string strUnit =
        "CMapObject Trooper { hp = 50\n armor = 2\n stats { hp\n armor }\n actions { Move }\n abilities { Heal } }\n";
    input.File("db/units/fuzz.dt").assign(strUnit.begin(), strUnit.end());
    {
        CData data;
        data.SetCacheFilesAllowed(false);
        data.Load();
        const CQSID sidTemplate("fuzz", true);
        int iSlot = 1;
        for (int iLevel : {0, 1, 2, 3, 4, 255})
            for (int32_t iSeed = 0; iSeed < 16; ++iSeed)
            {
                CItem* pItem = CItem::Create(static_cast<uint8_t>(iLevel), iSeed * 0x3C6EF35F, sidTemplate);
                if (!pItem)
                    continue;
                pItem->ApplyToTargets(iSlot, CQSID());
                pItem->ApplyToTargets(iSlot, CQSID("Trooper", true));
                data.BuildFactionDefs();
                pItem->ApplyEnergyBonus(iSlot, CQSID());
                iSlot = iSlot % CData::FACTION_SLOTS + 1;
                TItemSlot slot;
                slot.m_sidTemplate = sidTemplate;
                slot.m_ucLevel = static_cast<uint8_t>(iLevel);
                slot.m_iSeed = iSeed;
                slot.GetItem();
                slot.SetItem(-1, CQSID());
                delete pItem;
            }
        data.ReleaseFactionDefs();
    }
    return 0;
}
