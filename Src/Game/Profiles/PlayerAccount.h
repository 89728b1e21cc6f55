#pragma once
// CPlayerAccount: a player's profile between games: its name, whether it is
// local or kept by the online service, the player's data tree and
// preferences tree, and one force per race. Local profiles live in
// "local/profiles/" N ".local.acc" (N the name in lower case) as a scrambled,
// block-compressed pak holding one binary store under N; online profiles
// keep that container with the service and leave the ini stub
// "local/profiles/" N ".gs.acc"; "local/profiles/" N ".acc" is the older form
// of either.
#include <cstdint>
#include <vector>

#include "Src/Common/World/Items.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class CPlayerForce;
class CQFile;
class CQMemFile;
class CQVarTree;

class CPlayerAccount : public CQVarList, public IPlayerAccount
{
    QCLASS_DECLARE(CPlayerAccount)

public:
    enum : int
    {
        NAME_MIN_LENGTH = 3,
        NAME_MAX_LENGTH = 20,
        RACES = 3,
        DATA_VERSION = 2,
    };
    // Profile creation's answers.
    enum : int
    {
        CREATE_OK = 0,
        CREATE_SAVE_FAILED = 1,
        CREATE_INVALID_NAME = 1006,
        CREATE_EXISTS = 1014,
    };
    // The largest binary store a profile may unpack to: a local file, and
    // online data (what the storage service keeps).
    enum : uint32_t
    {
        MAX_LOCAL_STORE_BYTES = 1u << 20,
        MAX_ONLINE_STORE_BYTES = 20000,
    };

    // One profile found on disk.
    struct TListing
    {
        CQString m_strName;
        CQString m_strSecondName;
        bool m_bLocal = true;
    };

    // An empty local profile with two empty trees and the forces of races
    // 1, 2, 3.
    CPlayerAccount();
    ~CPlayerAccount() override;
    CPlayerAccount(const CPlayerAccount&) = delete;
    CPlayerAccount& operator=(const CPlayerAccount&) = delete;

    void Init(const char* pszName, const char* pszSecondName, bool bLocal);

    // IPlayerAccount.
    CQString GetName() override { return m_strName; }
    CQString GetSecondName() override { return m_strSecondName; }
    bool IsLocalProfile() override { return m_bLocal; }
    CQVarObject* GetUserData() override;
    int32_t GetAccDev() override;
    CQVarObject* GetUserPrefs() override;
    void ResetUserTrees() override;
    CQObject* GetForce(int iRace) override;
    void ClearSlots(const char* pszKind) override;
    bool Save() override;
    const TMPPlayerDataList& GetPlayerData() override { return m_lstPlayerData; }
    CQObject* GetItemObject(int /*i*/) override { return nullptr; }
    // The template tree of the first slot holding the template, or null.
    CQVarObject* FindItemByTemplate(const CQSID& sidTemplate) override;

    bool IsLocal() const { return m_bLocal; }
    // Race 1 to 3; null for any other.
    CPlayerForce* GetPlayerForce(int iRace) const;
    CQVarTree* GetDataTree() const { return m_pData; }
    CQVarTree* GetPrefsTree() const { return m_pPrefs; }

    // Finds the profile's file and reads its name; false when there is none,
    // it does not read, or the name it holds is no profile name.
    bool ReadHeader(bool bLocal, const char* pszName);
    bool Load(bool bLocal, const char* pszName);

    // The rule for a new profile's name; exists is set when a file of that
    // name is there already.
    static bool ValidateName(bool bLocal, bool& bExists, const char* pszName);
    // A new profile saved and discarded: CREATE_OK, CREATE_INVALID_NAME,
    // CREATE_EXISTS or CREATE_SAVE_FAILED.
    static int CreateProfile(const char* pszName, const char* pszSecondName, bool bLocal);
    // "LOCAL/profiles/*.acc" whose header reads, the current profile first.
    static std::vector<TListing> EnumProfiles();

    // A name that may build a profile's path: NAME_MIN_LENGTH to
    // NAME_MAX_LENGTH letters, and digits after the first when bDigits is set.
    static bool IsProfileNameText(const char* pszName, bool bDigits);

    // Development builds take digits in new names while Control is held.
    static void SetDevelopmentBuild(bool bDevelopment);
    static bool IsDevelopmentBuild();

    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;

    // The item slots: one table per process, shared by whichever profile is
    // current and built from the database's "item_slots".
    using TSlotTable = std::vector<TItemSlot, CQSTLAllocator<TItemSlot>>;
    static TSlotTable& GetSlotTable();
    // Builds the table on the first call; later calls empty the item slots
    // (levels stay) and rebuild every item.
    void InitItemSlots();
    static TItemSlot* FindSlot(int iIndex, const CQSID& sidKind, const CQSID& sidType);
    static int FindFreeSlotIndex(const CQSID& sidKind);
    static CItem* FindItemInSlots(const CQSID& sidTemplate);
    static int CountFilledSlots(const CQSID& sidKind);
    // The kind's first free slot gets the template (level 255, seed 0); the
    // profile is not saved. False when the kind is full.
    bool PutItemInFreeSlot(const CQSID& sidKind, const CQSID& sidTemplate) override;
    void ClearSlotsOfKind(const CQSID& sidKind);
    void SwapSlots(TItemSlot* pFirst, TItemSlot* pSecond);
    // Quality q may give gems with the q-th chance (a draw of the
    // application's generator); the slot is emptied and the profile saved.
    void DestroyItem(TItemSlot* pSlot);
    int GetCommanderCapacityLeft() const;
    // Later commander slots are cut so that the levels sum to at most the
    // commander's level plus one.
    void ClampCommanderItems();
    // Specialisation slots take the levels of the profile's specialisations.
    void RefreshItems();
    static bool IsRestricted(const TItemSlot& kSlot);
    // What a player brings of race iRace into a multiplayer game: every slot
    // whose item exists, of that race, not an inspection slot, and not a
    // specialisation slot numbered 255.
    static TMPPlayerData::TItemList ItemsForRace(int iRace);

    int GetGems() const;
    // At most "max_gems"; saves.
    void SetGems(int iGems);
    int GetSpentStars(int iRace) const;
    int GetAvailableStars(int iRace) const;
    static CQSID MakeSpecId(int iRace, const char* pszShortName);
    int FindSpecLevel(int iRace, const char* pszShortName) const;
    int GetSpecLevel(int iRace, const char* pszShortName) const;
    int GetSpecState(int iRace, const char* pszShortName) const;
    // "" on success or when nothing is to be done, else "INVALID",
    // "PREDNOTREV", "NOSTARS", "NOREQSTARS" or "NOGEMS".
    const char* ClickSpec(int iRace, const char* pszShortName, bool bCheckOnly);
    bool ResetSpecs(int iRace);
    // The inspection slots filled from another player's profile tree.
    void ReadInspectData(CQVarObject& kOther);

    // The container of the profile as it is written to disk (scrambled):
    // the store of SaveVars in a pak under the lower-cased name, block-
    // compressed. Null when a layer cannot be written; the store's size
    // goes to ruStoreBytes.
    CQMemFile* WriteContainer(uint32_t& ruStoreBytes);
    // Reads a container's store into the tree: the file is taken over.
    // False when a layer does not read, the store is larger than uMaxStore
    // or the pak has no entry of that name.
    static bool ReadContainer(CQFile* pFile, const CQString& strEntry, uint32_t uMaxStore, CQVarTree& kTree);

private:
    // Replaces a tree by another (references taken over).
    static void ReplaceTree(CQVarTree*& rpTree, CQVarTree* pNew);
    // Opens the first of N.acc and the kind's own file; null when none.
    static CQFile* OpenProfileFile(bool bLocal, const CQString& strLower);
    // Reads the file's variables (ini section "data" or the container's
    // store) into the tree.
    static bool ReadProfileFile(CQFile* pFile, const CQString& strLower, CQVarTree& kTree);
    bool LoadOnline(const CQString& strLower);
    void SaveSlots(CQVarObject& kTarget) const;
    void LoadSlots(CQVarObject& kSource);
    // The "spec" child of the race in the data tree; null when missing and
    // not created.
    CQVarObjectPtr SpecChild(int iRace, bool bCreate) const;
    // A slot's level for a specialisation level: 255 without stars.
    static uint8_t SpecSlotLevel(int iLevel);
    bool SaveOnline(const CQString& strLower, CQMemFile& kContainer, uint32_t uStoreBytes);
    static bool WriteStub(const CQString& strLower, const CQString& strName);

    CQVarTree* m_pData = nullptr;    // one reference
    CQVarTree* m_pPrefs = nullptr;   // one reference
    CQString m_strName;
    CQString m_strSecondName;
    bool m_bLocal = true;
    CPlayerForce* m_apForces[RACES] = {};   // one reference each
    TMPPlayerDataList m_lstPlayerData;
};
