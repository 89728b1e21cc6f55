#pragma once
// The effect framework: CEffect, the base of every effect; CEffectTemplate,
// a database entry whose class is an effect; CEffectsController, a world
// object's list of lasting effects, updated in three passes each logic step;
// CEffect::Create, which makes, initialises and starts an effect by entry
// name. Effects live outside the reference counting: whoever holds one
// (its controller, the map, the creator that received it) deletes it.
#include <cstdint>
#include <list>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/IMapIdObject.h"
#include "Src/Game/GameMap/TickParts.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class BaseMap;
class CEffect;
class CEffectsController;
class CQString;
class CWorldObject;

// The target handed to CEffect::Create and to every Init: an object handle
// (0 = none), a point and a further record. The record's creator owns the
// chain.
struct TEffectTarget
{
    uint32_t m_hTarget = 0;
    Vec3 m_kPos{};
    TEffectTarget* m_pNext = nullptr;
};

// A registered database entry whose class derives from CEffect. The
// definition belongs to the database tree.
class CEffectTemplate : public CDataRecord
{
public:
    CQVarObject* GetDefinition() const { return m_pDefinition; }
    const TClassRecord* GetClassRecord() const { return m_pClass; }

    CQVarObject* m_pDefinition = nullptr;
    const TClassRecord* m_pClass = nullptr;
};

// The database's template of that entry name, or null.
CEffectTemplate* FindEffectTemplateById(const CQSID& sidId);
// Registers a template for every root entry of the loaded database whose
// class derives from CEffect (the load does this itself; a test that fills
// a database by hand may call it again: known entries are skipped).
void RegisterEffectTemplates(CData& kData);

class CEffect : public CQVarObject, public IMapIdObject, public ITickedEffect
{
    QCLASS_DECLARE(CEffect)

public:
    enum : uint32_t
    {
        FLAG_MAP_UPDATED = 0x1,
        FLAG_ACTIVE = 0x4,
        FLAG_KILLED = 0x8000,
    };
    // Update results.
    enum : int
    {
        UPDATE_NONE = 0,
        UPDATE_KEEP = 1,
        UPDATE_END_PASS = 2,
        UPDATE_UNLINK = 3,
        UPDATE_DESTROY = 4,
        UPDATE_END_REPORT_4 = 5,
        UPDATE_END_REPORT_6 = 6,
    };

    CEffect() = default;
    ~CEffect() override;

    // The effect of the template, made by the factory (or by the template's
    // class), initialised and started; null when the template is missing,
    // the object is no effect, or Init or Start refused (the effect is then
    // destroyed and deleted).
    static CEffect* Create(const TClassRecord* pFactory, const CQSID& sidTemplate, CQObject* pCreator,
                           CQVarObject* pParams, TEffectTarget* pTarget);

    // ------------------------------------------------ virtual slots, in order
    virtual bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget);
    // Unregisters from the map and marks the effect killed; the holder
    // deletes it afterwards.
    void Destroy() override;
    virtual bool Start() { return true; }
    // The grouping key of AddEffect (the object the effect works for).
    virtual uint32_t GetTargetHandle() const { return 0; }
    // The controller's entry: "sid" (the template id), "type" (the class
    // name) when asked, then the own variables.
    virtual void Save(CQVarObject& kVars, bool bWithClass);
    virtual void Dump(CQString& out);
    virtual void OnEvent(const CQSID&) {}
    // Into the object's effects controller (made when missing); the list
    // position of the entry, 0 when there is no object or controller.
    virtual uint32_t AttachTo(CWorldObject* pObject);
    // Takes out the entry at the position AttachTo gave, without deleting
    // the effect; false without object, controller or such entry.
    virtual bool DetachFrom(CWorldObject* pObject, uint32_t uListPos);
    // Takes the effect out of the object's controller by pointer.
    virtual bool RemoveFrom(CWorldObject* pObject);
    // The passes; the controller is null when the map's effect list calls.
    virtual int PreUpdate(TFixp, CEffectsController*) { return 0; }
    virtual int UpdateLogic(TFixp, CEffectsController*) { return 0; }
    virtual int PostUpdate(TFixp, CEffectsController*) { return 0; }
    virtual void FrameUpdate(float, CEffectsController*) {}

    // "index" (the map id) and "template", then the member values.
    bool SaveVars(CQVarObject& kTarget) override;
    // False when "template" names no template (nothing is changed then).
    bool LoadVars(CQVarObject& kSource) override;

    void DestroyAndDelete();
    // The map id, registering the effect with the current map first (0 when
    // the map gives none).
    int32_t EnsureMapId();
    // The class of the record when it derives from CEffect, else null.
    static CEffect* ToEffect(CQObject* pObject);

    // IMapIdObject.
    int32_t GetMapId() const override { return m_iMapId; }
    uint32_t GetMapIdFlags() const override;
    void DeleteRegistered() override { delete this; }
    // ITickedEffect: the map's passes of a map-updated effect.
    int32_t UpdatePhase1(TFixp xTime, int) override { return PreUpdate(xTime, nullptr); }
    void PostUpdate(TFixp, int) override {}
    int32_t UpdatePhase2(TFixp xTime, int) override { return UpdateLogic(xTime, nullptr); }
    void UpdatePhase3(TFixp xTime, int) override { PostUpdate(xTime, nullptr); }
    using CQVarObject::GetVar;

    CEffectTemplate* GetTemplate() const { return m_pTemplate; }
    CQSID GetTemplateId() const { return m_pTemplate ? m_pTemplate->m_sidId : CQSID(); }
    uint32_t GetFlags() const { return m_uFlags; }
    void SetFlags(uint32_t u) { m_uFlags = u; }
    bool IsRegistered() const { return m_iMapId != 0; }
    // The list position AttachTo gave (0 = none).
    uint32_t GetListPos() const { return m_uListPos; }

protected:
    void UnregisterFromMap();

    CEffectTemplate* m_pTemplate = nullptr;
    int32_t m_iMapId = 0;
    BaseMap* m_pRegisteredMap = nullptr;
    uint32_t m_uFlags = 0;
    uint32_t m_uListPos = 0;
};

// A world object's effects, in insertion order: a new one goes behind the
// last of its template on the same target, else behind the last of its
// template, else at the end. Entries may leave while a pass runs: the pass
// position is a member that removal moves on.
class CEffectsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CEffectsController)

public:
    struct TEntry
    {
        CEffect* m_pEffect;   // owned
        uint32_t m_uPos;
    };
    using TList = std::list<TEntry, CQSTLAllocator<TEntry>>;

    CEffectsController();
    // Destroys and deletes the effects still listed.
    ~CEffectsController() override;

    // Leaving the owner destroys and deletes the effects still listed.
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase1(float fTime) override;
    // 4 at once for a dead owner.
    int UpdatePhase2(float fTime) override;
    int UpdatePhase3(float fTime) override;
    // The frame pass: FrameUpdate on every taking-part effect.
    void PostUpdate(float fTime) override;
    // The base entry, then the sub-store "effects": one sub-store per
    // template id, or "#1", "#2" ... when numbered.
    void Save(CQVarObject& kTarget, bool bNumbered) override;
    // Appends the effects of a numbered "effects" sub-store; false, with the
    // list unchanged, when the count does not match the entries or an entry
    // names no template or a class that is not the template's kind.
    bool LoadEffects(CQVarObject& kSource);

    // The list position given to the entry (never 0); sets the controller
    // active.
    uint32_t AddEffect(CEffect* pEffect);
    // Takes out the effect's first entry, without deleting it; false when
    // not listed.
    bool RemoveEffect(CEffect* pEffect);
    bool Unlink(CEffect* pEffect) { return RemoveEffect(pEffect); }
    // Takes out the entry of that position; the controller goes inactive
    // once empty. False when there is no such entry.
    bool RemoveAt(uint32_t uPos);
    bool Contains(const CEffect* pEffect) const;
    // Destroys, deletes and unlinks.
    void DestroyEffect(CEffect* pEffect);
    // "target_died" to every effect, in list order.
    void OnTargetDied();
    void OnOwnerDied() { OnTargetDied(); }
    CEffect* FindEffectByMapId(int32_t iId) const;
    CEffect* FindEffectByTemplate(const CQSID& sidTemplate) const;
    int CountEffectsByTemplate(const CQSID& sidTemplate) const;
    int GetCount() const { return static_cast<int>(m_lstEffects.size()); }
    // The effects in list order.
    void Collect(std::list<CEffect*, CQSTLAllocator<CEffect*>>& out) const;

private:
    // iPass 1..3; the controller's result.
    int RunPass(int iPass);
    int StepPass(int iPass, TFixp xTime);
    void EraseAt(TList::iterator it);
    void EraseAll(const CEffect* pEffect);
    void DeleteAll();

    TList m_lstEffects;
    TList::iterator m_itPass;
    uint32_t m_uNextPos = 1;
    int m_iPassDepth = 0;
    bool m_bClearing = false;
    bool m_bDeferredClear = false;
};

CEffectsController* FindEffectsController(CWorldObject* pObject);
// Tells the object's effects that it died ("target_died").
void NotifyEffectsOfDeath(CWorldObject* pObject);
