// Feeds bytes to the player profile as the file "local/profiles/fuzz.local.acc"
// (ReadHeader and Load) and as the online service's stored data (Load of an
// online profile). A profile that reads must carry a name that may build a
// path, and a header that reads must agree with the load.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Profiles/IOnlineLobby.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"

namespace
{
// One read-only file of the fuzzer's bytes; every other path is missing and
// nothing can be written.
class ProfileFuzzContainer : public CQFileContainer
{
public:
    ProfileFuzzContainer(const uint8_t* pData, size_t uSize) : CQFileContainer("LOCAL/"), m_Bytes(pData, pData + uSize) {}
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if ((uMode & QFILE_READ) == 0 || std::strcmp(pszPath, "profiles/fuzz.local.acc") != 0)
            return nullptr;
        return new CQMemFile("fuzz", nullptr, m_Bytes.data(), static_cast<uint32_t>(m_Bytes.size()), false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

private:
    std::vector<uint8_t> m_Bytes;
};

class ProfileFuzzLobby : public IGameLobby, public IOnlineLobby
{
public:
    ProfileFuzzLobby(const uint8_t* pData, size_t uSize) : m_Bytes(pData, pData + uSize) {}
    bool WantsDelete() override { return false; }
    void Think() override {}
    void Close() override {}
    bool IsOnline() override { return true; }
    IOnlineLobby* AsOnlineLobby() override { return this; }
    int32_t SetProfileData(const void*, uint32_t) override { return PROFILE_OK; }
    int32_t GetProfileData(std::vector<uint8_t>& out) override
    {
        out = m_Bytes;
        return PROFILE_OK;
    }

private:
    std::vector<uint8_t> m_Bytes;
};

void CheckLoadedProfile(CPlayerAccount& kAccount)
{
    if (!CPlayerAccount::IsProfileNameText(kAccount.GetName().GetText(), true) || !kAccount.GetDataTree() ||
        !kAccount.GetPrefsTree())
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1u << 18)
        return 0;
    CQFiles kFiles;
    CQFiles* pOldFiles = g_Files;
    g_Files = &kFiles;
    kFiles.AddContainer(new ProfileFuzzContainer(pData, uSize));

    CPlayerAccount* pHeader = new CPlayerAccount;
    pHeader->AddRef();
    const bool bHeader = pHeader->ReadHeader(true, "fuzz");
    if (bHeader)
        CheckLoadedProfile(*pHeader);
    CPlayerAccount* pLocal = new CPlayerAccount;
    pLocal->AddRef();
    if (pLocal->Load(true, "fuzz")) {
        CheckLoadedProfile(*pLocal);
        // A file that loads has a name its header reads as well.
        if (!bHeader)
            __builtin_trap();
    }

    IGameLobby* pOldLobby = g_pGameLobby;
    ProfileFuzzLobby kLobby(pData, uSize);
    g_pGameLobby = &kLobby;
    CPlayerAccount* pOnline = new CPlayerAccount;
    pOnline->AddRef();
    if (pOnline->Load(false, "fuzz"))
        CheckLoadedProfile(*pOnline);
    g_pGameLobby = pOldLobby;

    pHeader->Release();
    pLocal->Release();
    pOnline->Release();
    g_Files = pOldFiles;
    return 0;
}
