// The input's parts between zero bytes: a description text, a value text
// for the name "v" of the definition and of both contexts, and a block that
// becomes the bytes of a userdata with the "item" metatable. The text is
// expanded without an item and with one at levels 2 and 255; the block goes
// through ToItem.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/Items.h"
#include "Src/Game/Data/StatText.h"
#include "Src/Game/Missions/ItemScript.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"

namespace
{
std::string TakeStatTextPart(const uint8_t*& p, const uint8_t* pEnd)
{
    const uint8_t* pStart = p;
    while (p < pEnd && *p)
        ++p;
    std::string s(reinterpret_cast<const char*>(pStart), static_cast<size_t>(p - pStart));
    if (p < pEnd)
        ++p;
    return s;
}

// One database with an item of stats and a level-scaled value, for every run.
CData& StatTextDatabase()
{
    static CData* s_pData = nullptr;
    if (!s_pData)
    {
        CInputFiles& input = CInputFiles::Mounted();
        const std::string strItem = "item medkit { heal = maplevel(10,50)\n stats { Trooper hull = \"10,20%\"\n"
                                    " armor = \"1/2/3\" } }\n";
        input.File("db/items/s.dt").assign(strItem.begin(), strItem.end());
        s_pData = new CData;
        s_pData->SetCacheFilesAllowed(false);
        s_pData->Load();
    }
    return *s_pData;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CData& data = StatTextDatabase();
    const uint8_t* p = pData;
    const uint8_t* pEnd = pData + uSize;
    const std::string strText = TakeStatTextPart(p, pEnd);
    const std::string strValue = TakeStatTextPart(p, pEnd);
    const std::string strBlock(reinterpret_cast<const char*>(p), static_cast<size_t>(pEnd - p));

    CQVarObjectPtr spContext(new CQVarList);
    spContext->SetVar(CQSID("v", true), str(CQString(strValue.c_str())));
    CItemTemplate* pTemplate = CItemTemplate::DynamicCast(data.FindItem(CQSID("medkit", true)));
    CQVarTree* pDefinition = pTemplate ? pTemplate->GetTree() : nullptr;
    if (pDefinition)
        pDefinition->SetVar(CQSID("v", true), str(CQString(strValue.c_str())));
    FormatStatTextWith(strText.c_str(), nullptr, pDefinition, spContext.Get(), spContext.Get());
    for (int iLevel : {2, 255})
    {
        std::unique_ptr<CItem> pItem(CItem::Create(static_cast<uint8_t>(iLevel), 7, CQSID("medkit", true)));
        FormatStatTextWith(strText.c_str(), pItem.get(), pDefinition, spContext.Get(), spContext.Get());
    }

    lua_State* L = luaL_newstate();
    RegisterItemMetatable(L);
    void* pUserData = lua_newuserdata(L, strBlock.size());
    if (!strBlock.empty())
        std::memcpy(pUserData, strBlock.data(), strBlock.size());
    luaL_getmetatable(L, "item");
    lua_setmetatable(L, -2);
    delete ToItem(L, -1);
    lua_close(L);
    return 0;
}
