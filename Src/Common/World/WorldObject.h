#pragma once
// CWorldObject: the base of everything that stands in the game world with a
// model. It joins a definition of the game database, variables searched in a
// fixed order (member entries, own, instance, definition, class defaults,
// then the computed "id", "class", "width" and "height"), tags, a model bound
// from the model cache and the controllers stepped in the update passes.
//
// Sources: WorldObject.cpp (variables, definition, tags, load and save, life),
// WorldObjectGeometry.cpp (positions and distances, all TFixp),
// WorldObjectControllers.cpp (the controller list and the passes),
// WorldObjectParams.cpp (shared parameter records) and WorldObjectModel.cpp
// (model binding and clone modes).
#include <cstdint>
#include <list>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/FixpVector.h"

class CAnimation;
class CObjectDef;
class CTagList;
class NiAVObject;
class NiExtraData;
class NiNode;
class TModelData;

class CWorldObject : public CQVarObject
{
    QCLASS_DECLARE(CWorldObject)

public:
    class CController;
    class TParams;

    enum : uint32_t
    {
        // The top four bits of the state word: the update passes some active
        // controller wants (the controllers' own flag bits).
        PHASE_MASK = 0xF0000000u,
        // Change flags.
        CHANGE_TRANSFORM = 0x8,
        CHANGE_MODEL = 0x10,
    };
    enum : int
    {
        SHADER_BLOCKS = 6,
    };

    // One entry of the controller list. Removed marks a controller taken out
    // while its own update runs; the pass unlinks it after the step.
    struct TControllerEntry
    {
        CController* m_pController;   // one reference
        bool m_bRemoved;
    };
    using TControllerList = std::list<TControllerEntry, CQSTLAllocator<TControllerEntry>>;

    CWorldObject();
    CWorldObject(const CWorldObject&) = delete;
    CWorldObject& operator=(const CWorldObject&) = delete;
    ~CWorldObject() override;

    // Describe.
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;

    // ------------------------------------------------------------ variables
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // From the own variables, where every write lands.
    bool RemoveVar(CQSID sidName) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVariant* CloneVar(CQSID sidName) override;
    // The own variables only.
    void CreateIterator(CQVarIterator*& rpChain) override;
    // The own variables (created there when asked), the instance variables,
    // the definition's.
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;
    CQVarObjectPtr GetSubObject(CQSID sidName, bool bCreate) { return GetChild(sidName, bCreate); }

    // Load and save of the object's state: "ID", "tags", "$vars".
    bool LoadVars(CQVarObject& tree) override;
    bool SaveVars(CQVarObject& tree) override;
    bool Load(CQVarObject& tree) { return LoadVars(tree); }
    bool Save(CQVarObject& tree) { return SaveVars(tree); }

    CQVarList* GetOwnVars() const { return m_pOwnVars; }
    CQVarObject* GetInstanceVars() const { return m_spInstanceVars.Get(); }
    void SetInstanceVars(CQVarObject* pVars);

    // --------------------------------------------------- definition and tags
    virtual bool HasTag(const CQSID& sidTag);
    virtual bool InterceptTag(const CQSID& sidTag, bool bAdding);
    virtual void CreateTagList(CQObject* pOwner);
    virtual void Done();
    // Looks the id up in the game database (generic entry) and binds it.
    virtual bool SetDefinition(const CQSID& sidId);
    virtual bool InitTags();
    // Binds a definition record directly (null unbinds).
    void BindDefinition(CObjectDef* pDefinition);
    CObjectDef* GetDefinition() const { return m_pDefinition; }
    // The null id without a definition.
    CQSID GetDefinitionId() const;
    // The definition's variable tree; null for an object without a definition.
    CQVarObject* GetDefinitionVars() const { return m_spDefinitionVars.Get(); }
    void SetDefinitionVars(CQVarObject* pVars) { m_spDefinitionVars = pVars; }
    // The object's own tags, created on the first call.
    CTagList* GetTagList();
    CTagList* FindTagList() const { return m_pTagList; }

    // ---------------------------------------------------------- model (binding)
    virtual bool ApplyNodeVars();
    virtual int GetCloneMode();
    virtual TModelData* LoadModel(const char* pszName, int iMode);
    virtual void ReleaseModel(TModelData* pModel);
    virtual CQString GetModelName();
    virtual bool SetModelByName(const char* pszName);
    virtual bool SetModelData(TModelData* pModel);
    virtual bool InitModel(const CQSID& sidVariant);
    virtual bool HasModelEntry(const CQSID& sidVariant);
    virtual CQObject* OnModelChanging(TModelData* pNewModel);
    virtual bool OnModelChanged(TModelData* pOldModel, CQObject* pToken);
    virtual bool RecloneModel();
    virtual bool SetupModel();
    virtual bool OnModelReady();
    virtual NiAVObject* FindNode(const CQSID& sidId, bool bAskParent);
    TModelData* GetModel() const { return m_pModel; }
    const CQSID& GetModelVariant() const { return m_sidModelVariant; }
    NiExtraData* GetShaderBlock(int i) const;

    // Told by an animation record that it started (true) or stopped.
    virtual void OnAnimationStateChanged(CAnimation* pAnim, bool bStarted);

    // ------------------------------------------------------------ animation
    // Animation/WorldObjectAnimation.cpp: records, requests and the idle.
    virtual void AddAnim(CAnimation* pAnim);
    virtual CAnimation* FindAnim(const CQSID& sidId, bool bResolveAlias);
    virtual CQSID GetAnim();
    // Creates the animation controller on first use; false without an
    // animation set.
    virtual bool PlayAnim(const CQSID& sidId, int iPriority, TFixp xDuration, const void* pRequester);
    virtual bool PlayIdle(const void* pRequester);

    // --------------------------------------------------------- controllers
    virtual CController* CreateController(const TClassRecord* pRecord);
    virtual CController* RestoreController(const CQSID& sidType, const CQSID& sidId, CQVarObject* pParams);
    virtual bool CreateControllersFromVars();
    virtual void AddController(CController* pController);
    virtual bool RemoveControllerById(const CQSID& sidId);
    virtual bool RemoveController(CController* pController);
    virtual CController* FindController(const TClassRecord* pRecord);
    virtual CController* FindControllerById(const CQSID& sidId);
    virtual CController* GetController(const TClassRecord* pRecord, bool bCreate);
    virtual void OnControllerAttached(CController* pController);
    virtual void OnControllerDetached(CController* pController);
    virtual void AddPhaseBits(CController* pController, bool bOn);
    virtual void RecomputePhaseBits(CController* pExcept);
    virtual int UpdatePhase1(float fTime);
    virtual int UpdatePhase2(float fTime);
    virtual int UpdatePhase3(float fTime);
    virtual void PostUpdate(float fTime);
    const TControllerList& GetControllers() const { return m_lstControllers; }
    // The controller whose update a pass is calling, or null.
    static CController* GetRunningController();

    // ------------------------------------------------------------- the rest
    virtual void CommitMove();
    virtual void UpdateVisible() {}
    virtual CWorldObject* GetParent() { return nullptr; }
    virtual void OnHook(CQObject*) {}
    virtual NiAVObject* GetNode();
    virtual NiAVObject* GetSecondaryNode();
    virtual bool IsShown() { return false; }
    virtual void SetShown(bool) {}
    virtual void RefreshShown() {}
    // The keep level: non-zero refuses destruction (the map neither ends
    // nor deletes the object); above 1 a positioned object also holds its
    // pose.
    virtual int32_t IsKept() { return 0; }

    virtual TParams* FindParams(const TClassRecord* pRecord);
    virtual TParams* GetParams(const TClassRecord* pRecord, bool bCreate);
    virtual TParams* CreateParams(const TClassRecord* pRecord);

    // ------------------------------------------------------------- geometry
    virtual void GetPos(Vec3& out);
    virtual bool SetPos(const Vec3& p);
    virtual void GetCenter(Vec3& out);
    virtual void GetRadius(TFixp& out);
    virtual void GetSize(TFixp& out);
    virtual void GetHeight(TFixp& out);
    virtual void GetWorldBox(Vec3& kMin, Vec3& kMax);
    virtual Mat3 GetRotation();
    virtual void SetDirection(const Vec3& kDirection, const Vec3& kUp);
    virtual void SetAngles(TFixp a, TFixp b, TFixp c);
    virtual void SetOrientation(const Mat3& m);
    virtual void GetScale(TFixp& out);
    virtual void SetScale(TFixp s);
    virtual Mat3 GetOrientation();
    virtual Vec3 GetVelocity();
    virtual void GetPredictedPos(Vec3& out, TFixp xTime);
    // The movement controller's seven arguments, opaque here.
    struct TMoveArgs
    {
        CController* m_pMovement;
        CQObject* m_pParams;
        const Vec3* m_pOldVelocity;
        const Vec3* m_pPosition;
        const Vec3* m_pSteering;
        const Vec3* m_pExternal;
        TFixp m_xStep;
    };
    virtual bool OverridesOrientation(const TMoveArgs& args);
    virtual void CalcAnimation(const TMoveArgs& args);
    // Writes a rotation decided by the logic (the orientation controller's
    // turn) without routing it again: the base sets the model root's local
    // rotation; objects with a logic node set that node instead.
    virtual void ApplyLogicRotation(const Mat3& m);
    // The lockstep handle named in synchronisation logs; 0 in the base.
    virtual uint32_t GetObjectHandle() const { return 0; }
    // The movement and orientation controllers the object carries (set by
    // the controllers themselves; not counted).
    CController* GetMovementController() const { return m_pMovementController; }
    void SetMovementController(CController* pController) { m_pMovementController = pController; }
    CController* GetOrientationController() const { return m_pOrientationController; }
    void SetOrientationController(CController* pController) { m_pOrientationController = pController; }

    // ------------------------------------------------- attachments (hook)
    // The cached attachments controller; made on demand once the attachment
    // class exists, null until then.
    CController* GetAttachments(bool bCreate);
    void SetAttachmentsController(CController* pController) { m_pAttachments = pController; }
    CController* GetAnimationController() const { return m_pAnimationController; }
    void SetAnimationController(CController* pController) { m_pAnimationController = pController; }

    uint32_t GetStateWord() const { return m_uStateWord; }
    void SetStateWord(uint32_t uWord) { m_uStateWord = uWord; }
    uint32_t GetPhaseMask() const { return m_uStateWord & PHASE_MASK; }
    uint32_t GetChangeFlags() const { return m_uChangeFlags; }
    void SetChangeFlags(uint32_t uFlags) { m_uChangeFlags = uFlags; }

    // The merged variables and stats object built on the first
    // EnterVarContext; the merged variables hold this object, so the pair
    // is dropped by Done (and must be before the object's last reference).
    CQVarObject* GetCachedVars() const { return m_spCachedVars.Get(); }
    CQVarObject* GetCachedStats() const { return m_spCachedStats.Get(); }
    void SetCachedVarContext(CQVarObject* pVars, CQVarObject* pStats)
    {
        m_spCachedVars = pVars;
        m_spCachedStats = pStats;
    }
    // The merged variables may hold this object's last reference; dropping
    // them never destroys it (its owner does, through its own release).
    void DropVarContext()
    {
        ++m_uRefCount;
        m_spCachedVars = CQVarObjectPtr();
        m_spCachedStats = CQVarObjectPtr();
        --m_uRefCount;
    }

protected:
    // Steps one pass (1 to 3) as the three UpdatePhaseN do.
    int RunPhase(int iPhase, float fTime);
    // The scene root of the bound model, or null.
    NiNode* GetRoot() const;
    void CreateShaderBlocks();

    CTagList* m_pTagList = nullptr;                   // one reference
    RefPtr<NiExtraData> m_aspShaderBlocks[SHADER_BLOCKS];
    CObjectDef* m_pDefinition = nullptr;              // the database's
    TModelData* m_pModel = nullptr;
    CQSID m_sidModelVariant;
    CQVarObjectPtr m_spInstanceVars;
    TControllerList m_lstControllers;
    uint32_t m_uSubclassWordA = 0;
    CController* m_pAnimationController = nullptr;    // not counted
    CQVarObjectPtr m_aspSubclassRefs[2];
    CController* m_pAttachments = nullptr;            // not counted
    CController* m_pMovementController = nullptr;     // not counted
    CController* m_pOrientationController = nullptr;  // not counted
    uint32_t m_uSubclassWordB = 0;
    uint32_t m_uStateWord = 0;
    uint32_t m_uChangeFlags = CHANGE_TRANSFORM;
    CQVarList* m_pOwnVars = nullptr;                 // one reference, never null

private:
    CQVarObjectPtr m_spDefinitionVars;
    CQVarObjectPtr m_spCachedVars;
    CQVarObjectPtr m_spCachedStats;
};

// The standard end of an object: nothing for null or a kept object, else
// Done and delete.
void DestroyMapObject(CWorldObject* pObject);

// The object's facing (minus the second column of GetRotation) and its X axis.
void GetForwardVector(CWorldObject& kObject, Vec3& out);
void GetXAxis(CWorldObject& kObject, Vec3& out);
// Distances between objects, never below 0.
TFixp DistanceBetweenObjects3D(CWorldObject& a, CWorldObject& b);
TFixp DistanceBetweenObjects(CWorldObject& a, CWorldObject& b);
TFixp DistanceToObject3D(const Vec3& p, CWorldObject& kObject);
TFixp DistanceToObjectEdge(const Vec3& p, CWorldObject& kObject);
