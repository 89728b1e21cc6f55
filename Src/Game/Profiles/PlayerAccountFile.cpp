// The profile's file: writing and reading the container, the online
// storage, the name rule and the listing of the profiles on disk.
#include <cstring>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Profiles/IOnlineLobby.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/Profiles/PlayerAccountHost.h"
#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQDataText.h"
#include "library/foundation/CQEncryptedFile.h"
#include "library/foundation/CQFileReplace.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVarTree.h"

namespace
{
// Moves a profile between its account object and the disk or the online service. On saving,
// WriteContainer turns the variables into a store, a pak, compressed blocks and scrambled bytes in
// turn; Save then replaces the local file, or hands the bytes to the lobby and leaves a stub.
// Loading picks the file or the download, and ReadContainer undoes the layers in reverse before
// LoadVars takes the tree. Paths are built from names that IsProfileNameText has accepted. The
// item slots are shared by the process, so Load resets them while ReadHeader leaves them alone.
bool s_bAccountDevelopmentBuild = false;

const char s_szProfileFolder[] = "LOCAL/profiles/";
const char s_szProfilePak[] = "PLAYERPROFILE/";
// The message shown when the storage service refuses the profile.
const char s_szUploadRefused[] = "ol_profileuploadfailed";
constexpr uint32_t MAX_STUB_BYTES = 4096;

bool IsAccountLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAccountDigit(char c)
{
    return c >= '0' && c <= '9';
}

CQString LowerAccountName(const char* pszName)
{
    CQString strLower(pszName ? pszName : "");
    strLower.MakeLower();
    return strLower;
}

CQString ProfilePath(const CQString& strName, const char* pszEnding)
{
    CQString strPath;
    strPath.Format("%s%s%s", s_szProfileFolder, strName.GetText(), pszEnding);
    return strPath;
}

bool AccountFileExists(const CQString& strPath)
{
    return g_Files && g_Files->Exists(strPath.GetText());
}

// WriteFileReplacing gets this as its writer, with the CQMemFile as context. An empty source
// counts as written, and a short write counts as failed.
bool WriteAccountBytes(CQFile& kFile, void* pContext)
{
    CQMemFile& kSource = *static_cast<CQMemFile*>(pContext);
    const uint32_t uSize = kSource.GetSize();
    uint32_t uWritten = 0;
    return uSize == 0 || (kFile.Write(kSource.GetBuffer(), uSize, &uWritten) && uWritten == uSize);
}

// Parse reports of online data go to the log, never to a box.
class CAccountParseLog : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString& report) override
    {
        LogPrintf("ERR", "CPlayerAccount: %s\r\n", report.GetText());
    }
};
}  // namespace

void CPlayerAccount::SetDevelopmentBuild(bool bDevelopment)
{
    s_bAccountDevelopmentBuild = bDevelopment;
}

bool CPlayerAccount::IsDevelopmentBuild()
{
    return s_bAccountDevelopmentBuild;
}

// Only ASCII letters and digits can pass, so an accepted name cannot add a dot or a folder
// separator to the path.
bool CPlayerAccount::IsProfileNameText(const char* pszName, bool bDigits)
{
    if (!pszName || !IsAccountLetter(pszName[0]))
        return false;
    int iLength = 0;
    for (const char* p = pszName; *p; ++p, ++iLength) {
        // The test comes before the count goes up: 20 characters pass, and a 21st finds iLength at
        // 20 and fails. A name of 2 leaves the loop and fails the minimum below.
        if (iLength >= NAME_MAX_LENGTH)
            return false;
        if (!IsAccountLetter(*p) && !(bDigits && IsAccountDigit(*p)))
            return false;
    }
    return iLength >= NAME_MIN_LENGTH;
}

bool CPlayerAccount::ValidateName(bool bLocal, bool& bExists, const char* pszName)
{
    bExists = false;
    // The digit rule binds new names alone: Save, ReadHeader and Load take digits in every build,
    // so a profile created this way stays usable.
    const bool bDigits = s_bAccountDevelopmentBuild && IsControlKeyDown();
    if (!IsProfileNameText(pszName, bDigits))
        return false;
    const CQString strName(pszName);
    // The older .acc form counts for both kinds, as it may hold either. Otherwise a local and an
    // online profile may share a name, since only the ending of the requested kind is tested.
    if (AccountFileExists(ProfilePath(strName, ".acc")) ||
        AccountFileExists(ProfilePath(strName, bLocal ? ".local.acc" : ".gs.acc"))) {
        bExists = true;
        return false;
    }
    return true;
}

int CPlayerAccount::CreateProfile(const char* pszName, const char* pszSecondName, bool bLocal)
{
    bool bExists = false;
    if (!ValidateName(bLocal, bExists, pszName))
        return bExists ? CREATE_EXISTS : CREATE_INVALID_NAME;
    CPlayerAccount* pAccount = new CPlayerAccount;
    pAccount->AddRef();
    // Init comes before Save, which refuses an account without a proper name. It also resets the
    // shared slot table, so the new profile does not take over the current one's items.
    pAccount->Init(pszName, pszSecondName, bLocal);
    const bool bSaved = pAccount->Save();
    pAccount->Release();
    return bSaved ? CREATE_OK : CREATE_SAVE_FAILED;
}

CQMemFile* CPlayerAccount::WriteContainer(uint32_t& ruStoreBytes)
{
    ruStoreBytes = 0;
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    SaveVars(*pTree);
    const CQString strLower = LowerAccountName(m_strName.GetText());

    CQMemFile kStore("store");
    CQBinStore kWriter;
    if (!kWriter.Write(*pTree, kStore))
        return nullptr;
    ruStoreBytes = kStore.GetSize();
    CQMemFile kPak("pak");
    {
        // The block ends the creator before Compress reads the pak, so anything it adds on closing
        // is included.
        CQPakCreator kCreator(&kPak);
        if (!kCreator.AddFile(strLower.GetText(), "", &kStore))
            return nullptr;
    }
    CQMemFile* pContainer = new CQMemFile("profile");
    if (!CQLZOFile::Compress(&kPak, pContainer) || !CQEncryptedFile::EncodeFile(pContainer)) {
        delete pContainer;
        return nullptr;
    }
    return pContainer;
}

bool CPlayerAccount::Save()
{
    // The name is checked again because it becomes part of the path; a freshly constructed account
    // has an empty name and is refused here.
    if (!g_Files || !IsProfileNameText(m_strName.GetText(), true))
        return false;
    const CQString strLower = LowerAccountName(m_strName.GetText());
    uint32_t uStoreBytes = 0;
    CQMemFile* pContainer = WriteContainer(uStoreBytes);
    if (!pContainer)
        return false;
    g_Files->MakeDir("LOCAL/profiles");
    bool bSaved = false;
    if (m_bLocal)
        bSaved = WriteFileReplacing(ProfilePath(strLower, ".local.acc").GetText(), &WriteAccountBytes, pContainer);
    else
        bSaved = SaveOnline(strLower, *pContainer, uStoreBytes);
    delete pContainer;
    // The older file goes only once the new one is in place: a failed write
    // must not lose the profile.
    if (bSaved)
        g_Files->Delete(ProfilePath(strLower, ".acc").GetText());
    return bSaved;
}

bool CPlayerAccount::WriteStub(const CQString& strLower, const CQString& strName)
{
    CQIni* pIni = CQIni::Create(ProfilePath(strLower, ".gs.acc").GetText());
    if (!pIni)
        return false;
    pIni->SetAutoSave(false);
    // ReadProfileFile knows a stub by a file that starts with "[dat", so this section must stay
    // the first.
    CQVarObjectPtr spData = pIni->GetChild(CQSID("data", true), true);
    const bool bSaved = spData && SetVarString(strName, *spData, CQSID("name", true)) && pIni->Save();
    delete pIni;
    return bSaved;
}

// uStoreBytes is the size before compression. A store of 25000 bytes may shrink below 20000 and
// fit the service's limit, yet ReadContainer would refuse it on the next load.
bool CPlayerAccount::SaveOnline(const CQString& strLower, CQMemFile& kContainer, uint32_t uStoreBytes)
{
    IOnlineLobby* pLobby = GetOnlineLobby();
    bool bUploaded = true;
    if (pLobby) {
        CQMemFile kData("online");
        // LoadOnline looks for this leading 1 and skips its four bytes before it reads the
        // container.
        const int32_t iVersion = 1;
        kData.Write(&iVersion, 4);
        kData.Write(kContainer.GetBuffer(), kContainer.GetSize());
        // A store larger than a download takes would come back refused: it
        // is not handed over.
        const int32_t iCode = uStoreBytes > MAX_ONLINE_STORE_BYTES
                                  ? int32_t(IOnlineLobby::PROFILE_TOO_LONG)
                                  : pLobby->SetProfileData(kData.GetBuffer(), kData.GetSize());
        if (iCode != IOnlineLobby::PROFILE_OK) {
            bUploaded = false;
            LogPrintf("ERR", "CPlayerAccount::Save: the online storage refused the profile '%s' (%d)\r\n",
                      m_strName.GetText(), static_cast<int>(iCode));
            // Kept beside the stub, where the listing ("*.acc") does not look.
            WriteFileReplacing(ProfilePath(strLower, ".gs.bak").GetText(), &WriteAccountBytes, &kContainer);
            IUIEvents::SendText("ERR_SHOWMESSAGE", {{"argMessage", s_szUploadRefused}}, {});
        }
    }
    // The stub is written even after a refusal, so the profile can still be listed. The answer is
    // then false, and Save keeps the older .acc file.
    return WriteStub(strLower, m_strName) && bUploaded;
}

bool CPlayerAccount::ReadContainer(CQFile* pFile, const CQString& strEntry, uint32_t uMaxStore, CQVarTree& kTree)
{
    if (!pFile)
        return false;
    // Each layer takes over the one beneath it, so deleting the outermost also disposes of pFile.
    CQLZOFile* pUnpacked = new CQLZOFile(new CQEncryptedFile(pFile));
    // The pak holds the store and its directory: more blocks than the
    // largest store needs are refused before any is unpacked.
    const uint32_t uMaxBlocks = uMaxStore / LZO_BLOCK_SIZE + 1;
    if (!pUnpacked->IsValid() || pUnpacked->GetBlockCount() > uMaxBlocks) {
        delete pUnpacked;
        return false;
    }
    CQPakContainer* pPak = new CQPakContainer(s_szProfilePak, pUnpacked);
    bool bRead = false;
    // The container is ours alone: it is never mounted in the file system.
    if (CQFile* pStore = pPak->IsValid() ? pPak->Open(strEntry.GetText(), QFILE_READ, 0) : nullptr) {
        if (pStore->GetSize() <= uMaxStore) {
            CQBinStore kReader;
            bRead = kReader.ReadFile(*pStore, kTree);
        }
        delete pStore;
    }
    delete pPak;
    return bRead;
}

CQFile* CPlayerAccount::OpenProfileFile(bool bLocal, const CQString& strLower)
{
    if (!g_Files)
        return nullptr;
    // The older form is tried first for both kinds. A leftover .acc would therefore hide a newer
    // file, which is why Save and LoadOnline delete it.
    if (CQFile* pFile = g_Files->Open(ProfilePath(strLower, ".acc").GetText(), QFILE_READ, QFILE_SHARE_READ))
        return pFile;
    return g_Files->Open(ProfilePath(strLower, bLocal ? ".local.acc" : ".gs.acc").GetText(), QFILE_READ,
                         QFILE_SHARE_READ);
}

// The file is used up on each path: the stub branch deletes it, the other hands it to
// ReadContainer. A stub adds only the name to the tree, so a profile loaded from one gets empty
// data and preferences trees.
bool CPlayerAccount::ReadProfileFile(CQFile* pFile, const CQString& strLower, CQVarTree& kTree)
{
    char acHead[4] = {};
    uint32_t uRead = 0;
    pFile->Read(acHead, 4, &uRead);
    pFile->Seek(0, QFILE_SEEK_SET);
    if (uRead == 4 && std::memcmp(acHead, "[dat", 4) == 0) {
        // A stub holds one short section; anything larger is no stub.
        const uint32_t uSize = pFile->GetSize();
        // One extra byte keeps the text zero-terminated. A file of 4097 bytes gives an empty
        // vector, which bWhole turns into a refusal once the file is deleted.
        std::vector<char> text(uSize <= MAX_STUB_BYTES ? uSize + 1 : 0, 0);
        const bool bWhole = !text.empty() && pFile->Read(text.data(), uSize, &uRead) && uRead == uSize;
        delete pFile;
        if (!bWhole)
            return false;
        CQIni kIni;
        kIni.ParseText(text.data(), text.data() + uSize);
        CQVarObjectPtr spData = kIni.GetChild(CQSIDLookup("data"), false);
        CQString strName;
        if (!spData || !spData->GetStr(strName, CQSIDLookup("name")))
            return false;
        return SetVarString(strName, kTree, CQSID("name", true));
    }
    return ReadContainer(pFile, strLower, MAX_LOCAL_STORE_BYTES, kTree);
}

// Reads just enough for a listing: the name changes only on success, while the trees, the forces
// and the shared slots stay as they are. The spelling stored in the file replaces the one asked
// for.
bool CPlayerAccount::ReadHeader(bool bLocal, const char* pszName)
{
    m_bLocal = bLocal;
    if (!IsProfileNameText(pszName, true))
        return false;
    const CQString strLower = LowerAccountName(pszName);
    CQFile* pFile = OpenProfileFile(bLocal, strLower);
    if (!pFile)
        return false;
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    CQString strName;
    if (!ReadProfileFile(pFile, strLower, *pTree) || !pTree->GetStr(strName, CQSIDLookup("name")) ||
        !IsProfileNameText(strName.GetText(), true))
        return false;
    m_strName = strName;
    return true;
}

bool CPlayerAccount::LoadOnline(const CQString& strLower)
{
    IOnlineLobby* pLobby = GetOnlineLobby();
    std::vector<uint8_t> data;
    if (pLobby->GetProfileData(data) != IOnlineLobby::PROFILE_OK)
        return false;
    size_t uStart = 0;
    int32_t iVersion = 0;
    if (data.size() >= 4) {
        std::memcpy(&iVersion, data.data(), 4);
        // A record without the leading 1 is read from its first byte. With it, 104 bytes leave 100
        // for the container.
        if (iVersion == 1)
            uStart = 4;
    }
    const uint8_t* pBytes = data.data() + uStart;
    const size_t uLength = data.size() - uStart;
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    // The record may also be plain text, known by its first word; anything else that is not empty
    // must be a container.
    if (uLength >= 4 && std::memcmp(pBytes, "name", 4) == 0) {
        CAccountParseLog kLog;
        ParseDataTreeText(*pTree, reinterpret_cast<const char*>(pBytes), uLength, "profile", CQSID(), &kLog);
    } else if (uLength > 0) {
        void* pData = const_cast<uint8_t*>(pBytes);
        CQFile* pMem = new CQMemFile("online", nullptr, pData, static_cast<uint32_t>(uLength), false);
        if (!ReadContainer(pMem, strLower, MAX_ONLINE_STORE_BYTES, *pTree))
            return false;
    }
    // Data that names a profile must name one that may build a path; a
    // record without any is a profile the service has not stored yet.
    CQString strStored;
    if (pTree->GetStr(strStored, CQSIDLookup("name")) && !IsProfileNameText(strStored.GetText(), true))
        return false;
    // LoadVars overwrites the name with the stored spelling, so the requested one is kept and put
    // back. An empty record has no name: LoadVars then stops early, and the trees and forces stay
    // as they were.
    const CQString strName = m_strName;
    LoadVars(*pTree);
    m_strName = strName;
    RefreshItems();
    IUIEvents::Send("ITEM_UPDATE", {});
    g_Files->Delete(ProfilePath(strLower, ".acc").GetText());
    WriteStub(strLower, m_strName);
    return true;
}

bool CPlayerAccount::Load(bool bLocal, const char* pszName)
{
    if (!g_Files || !IsProfileNameText(pszName, true))
        return false;
    // The slot table is shared by all profiles, so what the previous one left must go before
    // LoadSlots fills it.
    InitItemSlots();
    m_strName = pszName;
    m_bLocal = bLocal;
    const CQString strLower = LowerAccountName(pszName);
    if (!bLocal && GetOnlineLobby())
        return LoadOnline(strLower);
    CQFile* pFile = OpenProfileFile(bLocal, strLower);
    if (!pFile)
        return false;
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    if (!ReadProfileFile(pFile, strLower, *pTree))
        return false;
    const CQString strName = m_strName;
    const bool bLoaded = LoadVars(*pTree);
    m_strName = strName;
    // Specialisation slots take their levels from the loaded profile, so this must follow
    // LoadVars, and the interface is told after both.
    RefreshItems();
    IUIEvents::Send("ITEM_UPDATE", {});
    return bLoaded;
}

std::vector<CPlayerAccount::TListing> CPlayerAccount::EnumProfiles()
{
    std::vector<TListing> listings;
    CQFileFind* pFind = g_Files ? g_Files->FindFirst("LOCAL/profiles/*.acc") : nullptr;
    IPlayerAccount* pCurrent = GetLocalPlayerAccount();
    const CQString strCurrent = pCurrent ? LowerAccountName(pCurrent->GetName().GetText()) : CQString();
    while (pFind && pFind->Next()) {
        if (pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY)
            continue;
        CQString strTitle = CQString::FromBuffer(pFind->GetName(), pFind->GetExtensionPos());
        strTitle.MakeLower();
        CQStringVector pieces;
        const int nPieces = strTitle.Split('.', &pieces);
        if (nPieces < 1)
            continue;
        // The title's second piece tells the kind: bob.gs is online, bob.local is local, and plain
        // bob counts as local. For the older form the kind does not affect which file is opened,
        // as .acc is tried first.
        const bool bLocal = nPieces != 2 || pieces[1].Equals("local");
        CPlayerAccount* pAccount = new CPlayerAccount;
        pAccount->AddRef();
        if (pAccount->ReadHeader(bLocal, pieces[0].GetText())) {
            TListing listing;
            listing.m_strName = pAccount->GetName();
            listing.m_strSecondName = pAccount->GetSecondName();
            listing.m_bLocal = pAccount->IsLocal();
            // Names are the files' names, whose case the file system ignores.
            if (!strCurrent.IsEmpty() && LowerAccountName(listing.m_strName.GetText()).Equals(strCurrent.GetText()))
                listings.insert(listings.begin(), listing);
            else
                listings.push_back(listing);
        }
        pAccount->Release();
    }
    delete pFind;
    return listings;
}
