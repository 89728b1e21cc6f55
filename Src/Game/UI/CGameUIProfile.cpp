// The game interface's inspect profile: another player's profile, read from
// the bytes the lobby received.
#include <cstring>

#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQEncryptedFile.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQVarTree.h"

namespace
{
const char s_szInspectPakPrefix[] = "PLAYERPROFILE/";
// Longest nick taken as a file name.
constexpr size_t INSPECT_NICK_MAX = 64;

// The nick as the entry's name: a "-qdr" suffix (any case) dropped, then
// letters, digits, '_', '-' and '.' only, not starting with '.'. False for
// anything else (a path, an empty or overlong name).
bool InspectNickToEntry(const char* pszNick, CQString& strEntry)
{
    if (!pszNick)
        return false;
    size_t uLength = std::strlen(pszNick);
    if (uLength >= 4) {
        char acTail[5];
        for (int i = 0; i < 4; ++i) {
            const char c = pszNick[uLength - 4 + i];
            acTail[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        acTail[4] = 0;
        if (std::strcmp(acTail, "-qdr") == 0)
            uLength -= 4;
    }
    if (uLength == 0 || uLength > INSPECT_NICK_MAX || pszNick[0] == '.')
        return false;
    for (size_t i = 0; i < uLength; ++i) {
        const char c = pszNick[i];
        const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '_' || c == '-' || c == '.';
        if (!bPlain)
            return false;
    }
    strEntry = CQString(pszNick).Left(static_cast<int>(uLength));
    return true;
}
}  // namespace

void CGameUI::ReleaseInspectProfile()
{
    m_spInspectProfile = CQVarObjectPtr();
}

bool CGameUI::LoadPlayerProfile(const void* pData, uint32_t uLength, const char* pszNick)
{
    if (!pData || uLength < 4 || uLength > MAX_PROFILE_BYTES)
        return false;
    uint32_t uVersion = 0;
    std::memcpy(&uVersion, pData, 4);
    if (uVersion != 1)
        return false;
    CQString strEntry;
    if (!InspectNickToEntry(pszNick, strEntry))
        return false;

    // The container is ours alone: it is never mounted in the file system.
    void* pBytes = const_cast<uint8_t*>(static_cast<const uint8_t*>(pData) + 4);
    CQFile* pMem = new CQMemFile("profile", nullptr, pBytes, uLength - 4, false);
    CQLZOFile* pUnpacked = new CQLZOFile(new CQEncryptedFile(pMem));
    if (!pUnpacked->IsValid()) {
        delete pUnpacked;
        return false;
    }
    CQPakContainer* pPak = new CQPakContainer(s_szInspectPakPrefix, pUnpacked);
    bool bRead = false;
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    if (pPak->IsValid()) {
        // The container's own paths: relative to its prefix.
        if (CQFile* pFile = pPak->Open(strEntry.GetText(), QFILE_READ, 0)) {
            CQBinStore kStore;
            bRead = kStore.ReadFile(*pFile, *pTree);
            delete pFile;
        }
    }
    delete pPak;
    if (!bRead)
        return false;
    Lock();
    m_spInspectProfile = spTree;
    PostEvent("INSPECT_CALLBACK");
    Unlock();
    return true;
}
