#pragma once
// CGameObject: the game-side map object, base of units, buildings,
// creatures and most placed objects. On top of the map object it keeps a
// logic-node hierarchy (CGLRootNode) that mirrors the model with TFixp
// transforms, wraps the model in a CGameObjNode, sits in the map's
// updated-object list exactly while an active controller wants an update
// phase (or while pinned), writes the lockstep checksum record, and plays
// event sounds, the "trails" attachments and the flash-selection marker.
//
// Sources: GameObject.cpp (life, registration, variables, load and save,
// transforms, model hooks, the checksum record), GameObjectTrails.cpp (the
// "trails" text and its attachments), GameObjectPresentation.cpp (sounds,
// selection colour and the flash marker, which one machine alone shows) and
// GameObjectNodes.cpp (node objects, lingering sounds, reference points).
#include <cstdint>

#include "Src/Common/Map/ITickedObject.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQEvent.h"

class CGameObjNode;
class CGLNode;
class CGLRootNode;
class CQBroadphaseCollider;
class CQSAAB;

class CGameObject : public CMapObject, public ITickedObject
{
    QCLASS_DECLARE(CGameObject)

public:
    // Receives the map's events for its owner.
    class CEventSink : public CQEventSink
    {
    public:
        explicit CEventSink(CGameObject* pOwner) : CQEventSink(pOwner), m_pGameObject(pOwner) {}
        bool OnEvent(CQEvent* pEvent) override;

    private:
        CGameObject* m_pGameObject;
    };

    explicit CGameObject(bool bSilent = false);
    ~CGameObject() override;

    // ------------------------------------------------ world/map-object slots
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool LoadVars(CQVarObject& kTree) override;
    bool SaveVars(CQVarObject& kTree) override;
    void Done() override;
    TModelData* LoadModel(const char* pszName, int iMode) override;
    void ReleaseModel(TModelData* pModel) override;
    bool SetModelData(TModelData* pModel) override;
    bool InitModel(const CQSID& sidVariant) override;
    CQObject* OnModelChanging(TModelData* pNewModel) override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;
    bool RecloneModel() override;
    bool SetupModel() override;
    bool OnModelReady() override;
    void AddPhaseBits(CController* pController, bool bActive) override;
    void RecomputePhaseBits(CController* pExcept) override;
    void PostUpdate(float fTime) override;
    void UpdateVisible() override;
    NiAVObject* GetNode() override;
    NiAVObject* GetSecondaryNode() override;
    bool IsShown() override;
    void SetShown(bool bShown) override;
    void RefreshShown() override {}
    bool SetPos(const Vec3& p) override;
    Mat3 GetRotation() override;
    void SetOrientation(const Mat3& m) override;
    void ApplyLogicRotation(const Mat3& m) override;
    void SetScale(TFixp s) override;
    Mat3 GetOrientation() override;
    Vec3 GetVelocity() override;
    void GetPredictedPos(Vec3& out, TFixp xTime) override;
    bool Start() override;
    void SetZOffset(TFixp z) override;
    CQObject* PlaySound(const char* pszFile, uint32_t uFlags) override;
    // The node as a stand-alone node object that outlives this model: the
    // model's root gives its shadowless node and its own root.
    CQObject* ProcessNode(NiAVObject* pNode) override;
    uint32_t GetObjectHandle() const override { return CMapObject::GetHandle(); }

    // ------------------------------------------------------ new slots
    virtual CGLNode* GetGLNode(NiAVObject* pScene);
    virtual void DumpChecksum(CQVarObject& kOut, bool bVerbose) override;
    virtual void OnStarting() {}
    virtual CQSAAB* GetCollider() { return nullptr; }
    virtual void RegisterInMap();
    virtual void UnregisterFromMap();
    virtual bool OnEvent(CQEvent* /*pEvent*/) { return true; }
    virtual void ShakeCamera();
    virtual void GetSelectionColor(float* pfOut);
    virtual CController* CreateSelectionMarker();
    virtual void SetNodeTag(int iTag);
    virtual bool PlayEventSound(const char* pszEvent, uint32_t uFlags);

    // ------------------------------------------------------ the tick's side
    int32_t UpdatePhase1(TFixp xTime) override;
    void PostUpdate(TFixp xTime) override;
    int32_t UpdatePhase2(TFixp xTime) override;
    int32_t UpdatePhase3(TFixp xTime) override;
    int32_t IsKept() override { return 0; }
    void UpdateVisible(float fFrameTime) override;
    void CommitMove() override { CMapObject::CommitMove(); }
    uint32_t GetStateBits() const override { return CMapObject::GetStateBits(); }
    void SetLastUpdateTime(TFixp xTime) override { m_xLastTickTime = xTime; }
    const char* GetTickClassName() const override;
    int32_t GetHandle() const override { return static_cast<int32_t>(CMapObject::GetHandle()); }
    Vec3 GetTickPosition() const override { return GetPosition(); }
    using CMapObject::UpdatePhase1;
    using CMapObject::UpdatePhase2;
    using CMapObject::UpdatePhase3;

    // ------------------------------------------------------ non-virtual
    // Reference points of the set: the index (0 = none free) and the
    // point's world position from its logic node (untouched for none).
    int AcquireRefPoint(Vec3& out, CWorldObject* pRequester, const CQSID& sidSet);
    int AcquireRefPointFor(Vec3& out, CWorldObject& kActor, const CQSID& sidSet);
    int AcquireNearestRefPoint(Vec3& out, CWorldObject& kOther, const CQSID& sidSet);
    void ReleaseRefPoint(int iIndex, const CQSID& sidSet);
    // Playing sounds of the model go on in node objects of their own for
    // 15 s of logic time more.
    void HandOverSounds();
    // The object's sound set: the "sounds_context" section, else its
    // "sounds" table; null without either.
    CQVarObjectPtr GetSoundSet();
    // The object's cylinder swept over one time unit of predicted motion.
    void UpdateColliderBox(FixpBox& kOut);
    void SetColliderBox(CQSAAB& kBox);
    bool IsHiddenFromLocalPlayer(bool bForSound);
    // The flash-selection marker's step on the frame clock.
    void StepFlashMarkers(float fFrameTime);
    bool IsRegistered() const { return m_bRegistered; }
    bool IsPinned() const { return m_bPinned; }
    void SetPinned(bool bPinned) { m_bPinned = bPinned; }
    CGLRootNode* GetLogicRoot() const { return m_pLogicRoot; }
    CGameObjNode* GetGameObjNode() const;
    float GetLastPostUpdateTime() const { return m_fLastPostUpdate; }
    CEventSink& GetEventSink() { return m_EventSink; }

protected:
    // The logic root for the current model: the definition's template when
    // the model is the definition's own, else a new hierarchy.
    void BuildLogicRoot();
    void DeleteLogicRoot();
    CQBroadphaseCollider* MapBroadphase() const;
    // The trails attachments of the string var "trails".
    void AttachTrails();
    // The world position of a reference point's node, read from its logic
    // node; false for anything but a scene node.
    bool RefPointPosition(NiAVObject* pNode, Vec3& out);

    CEventSink m_EventSink;
    CGLRootNode* m_pLogicRoot = nullptr;   // owned
    float m_fLastPostUpdate = -1.0f;
    bool m_bPinned = false;
    bool m_bRegistered = false;
    TFixp m_xLastTickTime{};
};
