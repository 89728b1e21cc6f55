#pragma once
// Batched shot effects: the shot descriptions of the database ("trace",
// "billboard", "muzzle_fx", "instant_shot"), the instance manager that
// hands tracers, muzzle flashes and instant-shot beams to batch holders,
// and the scene services they use. Presentation only: hardware floats, the
// application's generator, nothing that enters a checksum.
#include <cstdint>
#include <vector>

#include "Src/Game/Weapons/IShotVisuals.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CInstanceHolder;
class CInstanceManager;
class CQRandom;
class NiAVObject;
class NiColorInterpolator;
class NiLight;
class NiNode;

enum EShotKind : int
{
    SHOT_TRACE = 0,
    SHOT_BILLBOARD = 1,
    SHOT_MUZZLE = 2,
    SHOT_INSTANT = 3,
    SHOT_KIND_COUNT = 4,
};

// What the shot effects ask of the running game; the default one answers
// from the application and the current map, tests install their own.
class IShotScene
{
public:
    virtual ~IShotScene() = default;
    // The map's game time (0 without a map).
    virtual float GetTime() = 0;
    virtual bool IsOnScreen(const Point3& kCentre, float fRadius) = 0;
    // The fog display value at the point: 0 is fully visible.
    virtual float GetFog(const Point3& kPoint) = 0;
    // Where batches hang: the map's object geometry root, or null.
    virtual NiNode* GetObjectRoot() = 0;
    // The cached model's scene root, or null when it does not load.
    virtual NiNode* GetModel(const char* pszFileName) = 0;
    virtual CQRandom& GetRandom() = 0;
    // The main camera's world position (the origin without one).
    virtual Point3 GetCameraPosition() { return Point3(0.0f, 0.0f, 0.0f); }

    static IShotScene& Get();
    static void SetCurrent(IShotScene* pScene);
};

// A colour with alpha; a red of -1 means none.
struct TShotColor
{
    float r = -1.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    bool IsSet() const { return r != -1.0f; }
};

class CShotDesc
{
public:
    virtual ~CShotDesc() = default;
    virtual void Load(CQVarObject& kVars, const CQSID& sidName);
    // Once, after the database load; only muzzle descriptions do work.
    virtual void Resolve(CInstanceManager& /*kManager*/) {}

    CQSID m_sidName;
    CQString m_strModel;
    uint8_t m_bFlag = 0;
    int m_iLive = 0;
    int m_iInstances = 0;
    std::vector<CInstanceHolder*> m_Holders;
};

class CTraceDesc : public CShotDesc
{
public:
    void Load(CQVarObject& kVars, const CQSID& sidName) override;

    int m_iVariant = 0;
    float m_fStartDist = 0.0f;
    float m_fEndDist = 0.0f;
    float m_fFrequency = 0.0f;
    float m_fTtl = 0.0f;
    float m_fLength = 0.0f;
    float m_fTargetSize = 0.0f;
    float m_fTailSpeed = 0.0f;
    float m_fHeadSpeed = 0.0f;
    float m_fWidthScale = 1.0f;
    TShotColor m_kEmit;
};

class CBillboardDesc : public CShotDesc
{
public:
    void Load(CQVarObject& kVars, const CQSID& sidName) override;

    float m_fScale = 0.0f;
    TShotColor m_kEmit;
};

class CBillboardHolder;

class CMuzzleDesc : public CShotDesc
{
public:
    ~CMuzzleDesc() override;
    void Load(CQVarObject& kVars, const CQSID& sidName) override;
    void Resolve(CInstanceManager& kManager) override;

    float m_fFrequency = 0.0f;
    float m_fDuration = 0.0f;
    float m_fActiveFraction = 0.0f;
    float m_fActiveVariation = 0.0f;
    float m_fLengthVariation = 0.0f;
    float m_fWidthVariation = 0.0f;
    float m_fScale = 0.0f;
    uint8_t m_ucFrames = 1;
    TShotColor m_kEmit;
    RefPtr<NiLight> m_spLight;
    float m_fDimmer = 0.0f;
    float m_fLowDimmer = 0.0f;
    CBillboardDesc* m_pBillboard = nullptr;  // the manager's list owns it
    CQVarObjectPtr m_spVars;                 // until resolved
};

class CInstantShotDesc : public CShotDesc
{
public:
    CInstantShotDesc();
    ~CInstantShotDesc() override;
    void Load(CQVarObject& kVars, const CQSID& sidName) override;
    // Life of a shot of that length along the duration curve.
    float DurationFor(float fLength) const;
    ColorA ColorAt(float fTime) const;

    float m_fDistStart = 0.0f;
    float m_fTravelStart = 0.0f;
    float m_fNearDuration = 0.0f;
    float m_fFarDuration = 0.0f;
    float m_fNearDistance = 0.0f;
    float m_fFarDistance = 0.0f;
    float m_fLag = 0.0f;
    float m_fTravelEnd = 0.0f;
    float m_fWidth = 0.0f;
    RefPtr<NiColorInterpolator> m_spColors;
};

struct TTraceBurst
{
    CTraceDesc* m_pDesc = nullptr;
    Point3 m_kStart;
    Point3 m_kEnd;
    float m_fQueueTime = 0.0f;
    float m_fEndTime = 0.0f;
    const void* m_pOwner = nullptr;
};

class CInstanceManager : public CQObject
{
    QCLASS_DECLARE(CInstanceManager)
public:
    CInstanceManager();
    ~CInstanceManager() override;
    CInstanceManager(const CInstanceManager&) = delete;
    CInstanceManager& operator=(const CInstanceManager&) = delete;

    // The program's manager (the game database's), or null.
    static CInstanceManager* GetCurrent();
    static void SetCurrent(CInstanceManager* pManager);

    // A database item of one of the four types becomes a description.
    bool AddItem(const CQSID& sidType, const CQSID& sidName, CQVarObject& kVars);
    // Appends a description of the kind; the manager owns it.
    void AddDesc(int iKind, CShotDesc* pDesc);
    CShotDesc* GetShotDesc(int iKind, const CQSID& sidName);

    void QueueTrace(CTraceDesc* pDesc, const Point3& kStart, const Point3& kEnd, float fDuration, const void* pOwner);
    void AddMuzzleFlash(CMuzzleDesc* pDesc, NiAVObject* pkNode, float fDuration, const void* pOwner);
    void AddInstantShot(CInstantShotDesc* pDesc, const void* pOwner, const Point3& kStart, const Point3& kEnd);
    void SetTime(float fTime);
    void Update(float fTime);
    void Clear();

    CInstanceHolder* AcquireHolder(int iKind, CShotDesc* pDesc);

    const std::vector<CShotDesc*>& GetDescs(int iKind) const { return m_aDescs[iKind]; }
    const std::vector<CInstanceHolder*>& GetHolders(int iKind) const { return m_aHolders[iKind]; }
    const std::vector<TTraceBurst>& GetBursts() const { return m_Bursts; }
    float GetTime() const { return m_fTime; }

private:
    void EmitTracer(const TTraceBurst& kBurst);

    std::vector<CShotDesc*> m_aDescs[SHOT_KIND_COUNT];
    std::vector<CInstanceHolder*> m_aHolders[SHOT_KIND_COUNT];
    std::vector<TTraceBurst> m_Bursts;
    float m_fTime = 0.0f;
};

// Drops an owner's instances of a description from all its holders.
void RemoveInstance(CShotDesc* pDesc, const void* pOwner);

// The weapons' shot sink over the current manager, which the presentation
// installs: names become descriptions, fixed-point points hardware floats;
// nothing without one.
IShotVisuals& InstanceManagerShotVisuals();

// The batched shot effects of the game database: made with it and deleted
// with it (the first one made is the current manager).
CInstanceManager* CreateShotInstances();
void DestroyShotInstances(CInstanceManager* pManager);
