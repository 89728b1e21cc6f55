#pragma once
// CGameData: the game's database. It adds the game's start-up step
// (GameDataInit): the version, the seven game cursors, the experience and
// point tables, the flock and music settings, the action templates with
// their key-shortcut texts and the global actions, and the checksum of the
// build. One instance; its constructor makes it the process-wide one.
#include <cstdint>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CDrop;
class CObjectDef;
class IDecalsManager;
class IItemPickUpHost;
struct TCheckpoint;
class NiTexture;

class CGameData : public CData
{
public:
    // An action definition of the database: its name, id and the name of
    // the key that triggers it (the shortcut text).
    struct TActionTemplate
    {
        CQSID m_sidName;
        int32_t m_iId = 0;
        CQString m_strShortcut;
    };
    // An action made from a template with an id.
    struct TGlobalAction
    {
        int32_t m_iId = 0;
        TActionTemplate* m_pTemplate = nullptr;
    };
    using TTemplateList = std::vector<TActionTemplate*, CQSTLAllocator<TActionTemplate*>>;
    using TActionList = std::vector<TGlobalAction, CQSTLAllocator<TGlobalAction>>;
    using TIntList = std::vector<int32_t, CQSTLAllocator<int32_t>>;
    using TDefList = std::vector<CObjectDef*, CQSTLAllocator<CObjectDef*>>;

    enum TPvpPoint : int
    {
        PVP_TIER1_DESTROYED,
        PVP_TIER2_DESTROYED,
        PVP_KILLED_LORD,
        PVP_KILLED_OFFICER,
        PVP_TIER1_BUILT,
        PVP_TIER2_BUILT,
        PVP_POINTS,
    };

    // Added to the data checksum: machines of different builds never agree.
    enum : uint32_t { BUILD_CHECKSUM = 0x51D0A076u };

    CGameData();
    ~CGameData() override;

    static CGameData* Get();

    // The base load, then GameDataInit.
    void Load() override;
    // A CGameObjectDef.
    CObjectDef* CreateObjectDef() override;
    // The game interface forgets the object (a sound's id).
    void ForgetObject(uint32_t uValue) override;

    // ------------------------------------------ drops and pick-ups (GameData.cpp)
    // Without a running map the database's drop of that id. With one, that
    // drop unless the id is -1 or no such drop exists (logged); otherwise
    // the map's default: 30 on a "special_location", 10 in games of kind 1
    // and 2, else 0.
    CDrop* GetDrop(int iDropId);
    // Rolls the drop and hands each item to the players whose faction's race
    // matches (a faction number other than 0 filters by its race); false
    // when no drop or no such faction (or one of race 0) exists.
    bool PickUpItem(int iDropId, int iFaction, bool bLocalPlayerOnly, bool bPlaySound);
    // Refills the account's five "PVP" slots from the first drop of kind 40
    // for the local faction's race; false without an account or such drop.
    bool FillPVPItemOffer();
    // Not owned; null: only the database's drop lookup answers.
    void SetPickUpHost(IItemPickUpHost* pHost) { m_pPickUpHost = pHost; }
    IItemPickUpHost* GetPickUpHost() const { return m_pPickUpHost; }
    // The checkpoint of the running map (Checkpoint.h); cleared at every map
    // start.
    TCheckpoint& GetCheckpoint() { return *m_pCheckpoint; }

    // The start-up step; the cursors go to the application when there is one.
    void GameDataInit();
    // The application's Init: RegisterDecalGroups, then the item-icon
    // texture by its name.
    void LoadDecalGroupsAndIcons();
    // Every entry of "decal_groups" with a value goes to the decals
    // manager; a group it makes is registered with it.
    void RegisterDecalGroups();
    // Not owned; null: no decal groups are made.
    void SetDecalsManager(IDecalsManager* pManager) { m_pDecals = pManager; }
    IDecalsManager* GetDecalsManager() const { return m_pDecals; }
    NiTexture* GetItemIconTexture() const { return m_spItemIconTexture; }

    // Installs ApplyActionShortcut as the string-id table's binding hook
    // (so later bindings take part) and runs it for every string id.
    void RegisterActionShortcuts();
    // A key id whose "bind" text is "action a,b": each named template takes
    // the key's name as its shortcut text.
    void ApplyActionShortcut(const CQSID& sidKey);

    TActionTemplate* FindActionDef(CQSID sidName);
    // The global action whose template is named so, or whose id it is.
    TGlobalAction* FindShortcutAction(CQSID sidName);
    TGlobalAction* FindActionById(int32_t iId);

    const TTemplateList& GetActionTemplates() const { return m_lstTemplates; }
    const TActionList& GetGlobalActions() const { return m_lstGlobalActions; }
    // Cumulative experience per level.
    const TIntList& GetExperienceLevels() const { return m_lstLevels; }
    const TIntList& GetCritChances() const { return m_lstCritChances; }
    TFixp GetKillingBlowXp() const { return m_kKillingBlow; }
    TFixp GetHealXp() const { return m_kHeal; }
    TFixp GetEnemyDiesInSightXp() const { return m_kEnemyDiesInSight; }
    TFixp GetDamageDoneXp() const { return m_kDamageDone; }
    int32_t GetPvpPoints(TPvpPoint ePoint) const { return m_aiPvpPoints[ePoint]; }
    TFixp GetFlockSpawnInterval() const { return m_kFlockSpawnInterval; }
    int32_t GetMaxFlocks() const { return m_iMaxFlocks; }
    const TDefList& GetFlockDefs() const { return m_lstFlockDefs; }
    // Seconds (minimum, maximum) between tracks in a running map and in the
    // menu; zero when the section "music" names none.
    const float* GetMapMusicInterval() const { return m_afMapInterval; }
    const float* GetMenuMusicInterval() const { return m_afMenuInterval; }
    const CQString& GetItemIconTextureName() const { return m_strItemIcons; }
    const int32_t* GetItemIconLayout() const { return m_aiItemIconLayout; }

    // The game cursors' names and files, in the order they are added.
    struct TCursorFile
    {
        const char* m_pszName;
        const char* m_pszFile;
    };
    static const TCursorFile s_aCursorFiles[7];

private:
    void ReadExperience();
    void ReadFlocks();
    void ReadMusic();
    void ReadPvp();
    void CollectActionTemplates();
    void ClearActions();

    IItemPickUpHost* m_pPickUpHost = nullptr;
    TCheckpoint* m_pCheckpoint = nullptr;   // owned
    CQString m_strItemIcons;
    RefPtr<NiTexture> m_spItemIconTexture;
    IDecalsManager* m_pDecals = nullptr;
    // The database's own decals manager, the default of m_pDecals.
    IDecalsManager* m_pOwnDecals = nullptr;
    class CInstanceManager* m_pShotInstances = nullptr;  // the batched shot effects, owned
    int32_t m_aiItemIconLayout[6] = {5, 2, 64, 64, 0, 0};
    TTemplateList m_lstTemplates;
    TActionList m_lstGlobalActions;
    TFixp m_kFlockSpawnInterval;
    int32_t m_iMaxFlocks = 5;
    TDefList m_lstFlockDefs;
    TIntList m_lstLevels;
    TFixp m_kKillingBlow;
    TFixp m_kHeal;
    TFixp m_kEnemyDiesInSight;
    TFixp m_kDamageDone;
    TIntList m_lstCritChances;
    int32_t m_aiPvpPoints[PVP_POINTS] = {};
    float m_afMapInterval[2] = {0.0f, 0.0f};
    float m_afMenuInterval[2] = {0.0f, 0.0f};
};

// The exported start-up step: the process-wide game database's GameDataInit.
void GameDataInit();
