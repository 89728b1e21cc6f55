#pragma once
// Trails: ribbons behind moving things. CTrail holds the recorded points of
// one trail and its strip, which a vertex shader ("_Trail") turns into a
// camera-facing ribbon from the shader values "vTrailPoints", "cColors",
// "fWidth", "fMaxWidth" and "fPoints". CTrailController, attached to an
// object by its definition, feeds its trails the emitter node's position
// (or each particle's, for a particle system) every step; CUpdateProxy
// keeps a released trail updating until it has faded.
//
// Presentation: the controller only feeds points, colours and strips, and
// proxies are asynchronous objects outside the checksums.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"

class BaseMap;
class NiGeometry;
class NiPSysData;
class NiParticleSystem;
class NiParticlesData;
class NiTriShape;

enum : int
{
    TRAIL_POINT_SLOTS = 64,
    TRAIL_MAX_KEYS = 8,
    // The strip: two vertices per point slot.
    TRAIL_STRIP_VERTICES = 2 * TRAIL_POINT_SLOTS,
    TRAIL_STRIP_TRIANGLES = 2 * (TRAIL_POINT_SLOTS - 1),
};

// A colour by point age; controllers give the age in percent of the
// lifetime, trails in steps (or seconds).
struct TTrailKey
{
    float m_fTime = 0.0f;
    ColorA m_kColor{1.0f, 1.0f, 1.0f, 1.0f};
};

class CTrail : public CWorldObject
{
    QCLASS_DECLARE(CTrail)

public:
    CTrail();
    ~CTrail() override;

    // The strip of 64 point slots with the template's shader, render group,
    // properties and extra data, and the shader values.
    void SetupStrip(NiGeometry* pTemplate, float fStartWidth, float fEndWidth, float fTexRatio);
    // With simple time the clock counts steps and ttl is in steps.
    void SetTiming(bool bSimpleTime, float fTtl, float fPointMinDistance);
    void SetMaxPoints(uint32_t n);
    void SetColorKeys(int n, const TTrailKey* pKeys);
    void AddPoint(const Point3& kPosition, float fTime);
    void RemoveOldest(uint32_t n);
    // The points older than ttl go; the strip's counts, shader values and
    // bound follow the rest.
    void PostUpdate(float fTime) override;
    // One step of the clock: 1 while points remain, 4 (end me) after.
    int UpdatePhase2(float fTime) override;

    NiNode* GetStripRoot() const { return m_spRoot; }
    NiTriShape* GetStrip() const { return m_pShape; }
    uint32_t GetPointCount() const { return m_uPointCount; }
    uint32_t GetMaxPoints() const { return m_uMaxPoints; }
    const Point3& GetPoint(uint32_t i) const { return m_akPoints[i]; }
    int GetKeyCount() const { return m_iKeyCount; }
    const TTrailKey& GetKey(int i) const { return m_akKeys[i]; }
    float GetTtl() const { return m_fTtl; }
    // The key position of an age: the key interval's index plus the part
    // of it that has passed (below 1); the last key's index at or past it.
    float KeyPosition(float fAge) const;
    // Shown only where the owner lets it.
    void SetHidden(bool bHidden);
    // The map whose patch nodes the strip hangs under (the node of the
    // patch that holds its points' centre).
    void SetMap(BaseMap* pMap) { m_pMap = pMap; }

private:
    void WriteShaderValues();
    void FollowPoints(const Point3& kCentre);

    TTrailKey m_akKeys[TRAIL_MAX_KEYS];
    Point3 m_akPoints[TRAIL_POINT_SLOTS];
    float m_afTimes[TRAIL_POINT_SLOTS] = {};
    uint32_t m_uPointCount = 0;
    uint32_t m_uMaxPoints = TRAIL_POINT_SLOTS;
    int m_iKeyCount = 2;
    float m_fStartWidth = 50.0f;
    float m_fEndWidth = 100.0f;
    float m_fTextureOffset = 0.0f;
    float m_fTexRatio = 1.0f;
    float m_fTtl = 64.0f;
    float m_fCurrentTime = 0.0f;
    float m_fMinDistanceSquared = 0.01f;
    bool m_bSimpleTime = true;
    bool m_bHidden = false;
    RefPtr<NiNode> m_spRoot;
    NiTriShape* m_pShape = nullptr;  // held by the root
    BaseMap* m_pMap = nullptr;
};

class CTrailController : public CWorldObject::CController
{
    QCLASS_DECLARE(CTrailController)

public:
    CTrailController();
    ~CTrailController() override;

    // With a particle-system emitter one slot per particle it can hold, each
    // with a trail while its particle lives; with a plain node one trail.
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void SetOwner(CWorldObject* pOwner) override;
    int GetPriority() const override { return 100; }
    int UpdatePhase2(float fTime) override;
    void PostUpdate(float fTime) override;

    // The colour keys of the parameters ("time"k with "color"k or
    // "alpha"k, k = 0 to 7) for a lifetime: a transparent white key in
    // front when the first starts later than 0 and one at the end when the
    // last comes earlier, negative parts interpolated. Returns the count.
    static int ReadColorKeys(CQVarObject& kParams, float fTtl, bool bSimpleTime, TTrailKey (&aKeys)[TRAIL_MAX_KEYS]);

    // The first slot's trail (the plain node's).
    CTrail* GetTrail() const { return GetSlotTrail(0); }
    size_t GetSlotCount() const { return m_vecSlots.size(); }
    CTrail* GetSlotTrail(size_t i) const { return i < m_vecSlots.size() ? m_vecSlots[i].m_pTrail : nullptr; }
    float GetTtl() const { return m_fTtl; }
    NiGeometry* GetTemplate() const { return m_spTemplate; }
    // Hands the slot's trail to an "UpdateProxy" object at the owner, which
    // updates it until it has faded; without one the trail ends here.
    void ReleaseTrail(size_t i = 0);

private:
    struct TSlot
    {
        CTrail* m_pTrail = nullptr;  // owned
        float m_fAge = 0.0f;
    };

    CTrail* CreateTrail();
    void MakeTemplate(CQVarObject& kParams);
    void ReleaseAllTrails();
    static void OnParticleRemoved(NiParticlesData* pData, uint16_t usParticle, void* pvController, uint32_t);

    NiAVObject* m_pEmitter = nullptr;  // in the owner's model
    RefPtr<NiParticleSystem> m_spSystem;  // the emitter as a particle system
    RefPtr<NiPSysData> m_spData;          // its data, which calls back on removals
    RefPtr<NiGeometry> m_spTemplate;
    std::vector<TSlot> m_vecSlots;
    float m_fStartWidth = 50.0f;
    float m_fEndWidth = 100.0f;
    float m_fTexRatio = 1.0f;
    float m_fTtl = 64.0f;
    float m_fPointMinDistance = 0.1f;
    bool m_bSimpleTime = true;
    TTrailKey m_akKeys[TRAIL_MAX_KEYS];
    int m_iKeyCount = 0;
};

class CUpdateProxy : public CAsyncGameObject
{
    QCLASS_DECLARE(CUpdateProxy)

public:
    ~CUpdateProxy() override;

    // The trail is the proxy's from now on.
    void TakeTrail(CTrail* pTrail);
    CTrail* GetTrail() const { return m_pTrail; }
    void Done() override;
    // The tick's phases: the object's own, then, below 4, the trail's; the
    // larger answer.
    int32_t UpdatePhase1(TFixp xTime) override;
    int32_t UpdatePhase2(TFixp xTime) override;
    int32_t UpdatePhase3(TFixp xTime) override;
    using CAsyncGameObject::UpdatePhase1;
    using CAsyncGameObject::UpdatePhase2;
    using CAsyncGameObject::UpdatePhase3;

private:
    CTrail* m_pTrail = nullptr;  // owned
};
