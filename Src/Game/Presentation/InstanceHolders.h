/*
 * Declares a holder base and four kinds that differ in what an instance is and which floats it
 * writes: traces between two points, instant shots, billboards that follow a node and flickering
 * muzzle flashes. The base owns the instances and the dirty flag and holds the batch; the kinds
 * replace BuildBatch and extend UpdateBatch and UpdateInstances by calling the base. SetModel
 * fixes the slot count, instances are added within it, and UpdateInstances then retires them and
 * keeps the batch current.
 */
#pragma once
// Instance holders: one replicated batch geometry drawing up to a capacity
// of copies of an effect model, the live instances' parameters written as
// float-array extra data that the effect's shader places the copies from.
// Per instance: "vTracePoints" 8 floats, "mFlashWorld" 16, "vShotPoints" 16,
// "vBillboardPoints" 4, "vSmokePos" 4.
#include <cstdint>
#include <vector>

#include "engine/scene/NiBound.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQObject.h"

class CBillboardDesc;
class CInstantShotDesc;
class CMuzzleDesc;
class CShotDesc;
class CTraceDesc;
class NiAVObject;
class NiGeometry;
class NiLight;
class NiNode;
class NiTriShape;

// An axis-aligned box; empty while min > max.
struct TShotBox
{
    Point3 m_kMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Point3 m_kMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    // Testing x is enough, because Add moves all three axes together.
    bool IsEmpty() const { return m_kMin.x > m_kMax.x; }
    void Add(const Point3& kPoint);
};

class CInstanceHolder : public CQObject
{
    QCLASS_DECLARE(CInstanceHolder)
public:
    // One live copy, owned by the holder whose list it is in. Copying is disabled because
    // constructor and destructor keep a count in the descriptor, and some kinds hold a node
    // reference as well.
    class CInstance
    {
    public:
        CInstance(CShotDesc* pDesc, const void* pOwner);
        virtual ~CInstance();
        CInstance(const CInstance&) = delete;
        CInstance& operator=(const CInstance&) = delete;
        // These defaults suit kinds that override ComputeBound, as billboards and flashes do,
        // since the base version is what calls both.
        virtual void ExtendBox(TShotBox& /*kBox*/, float /*fTime*/) const {}
        virtual float MaxDistanceSquared(const Point3& /*kPoint*/, float /*fTime*/) const { return 0.0f; }
        virtual bool IsAlive(float fTime) const = 0;
        virtual void OnAdded() {}

        // Compared by address in DropOwner, not read through.
        const void* m_pOwner;
        CShotDesc* m_pDesc;
    };

    CInstanceHolder() = default;
    ~CInstanceHolder() override;

    // The base has no room of its own, so a kind must override this for AddInstance to accept
    // anything.
    virtual uint32_t GetCapacity() const { return 0; }
    bool HasRoom() const { return m_Instances.size() < GetCapacity(); }
    virtual bool Accepts(const CShotDesc* /*pDesc*/) const { return true; }
    virtual void Reset(float fTime);
    void SetModel(const char* pszFileName);
    virtual NiGeometry* FindShape(NiNode* pkModel);
    virtual void BuildBatch(NiNode* pkModel);
    void AttachToScene();
    void DetachFromScene();
    // Overrides write their floats and then call the base, which clears the dirty flag and sets
    // bound, active counts and culling.
    virtual void UpdateBatch(float fTime, bool bRecomputeBound);
    virtual SphereBound ComputeBound(float fTime) const;
    virtual float GetExtraRadius() const { return 0.0f; }
    // True when the batch was rebuilt during the call; after false the shader time or colours may
    // still have been refreshed.
    virtual bool UpdateInstances(float fTime);
    // Takes over the instance even when it is refused. In this and the two calls below, a negative
    // time marks the holder dirty instead of rebuilding at once.
    bool AddInstance(CInstance* pInstance, float fTime);
    void DropInstance(CInstance* pInstance, float fTime);
    int DropOwner(const void* pOwner, float fTime);

    uint16_t GetVerticesPerInstance() const { return m_usVertices; }
    uint16_t GetTrianglesPerInstance() const { return m_usTriangles; }
    // The capacity the model's counts allow within 16-bit totals (0 without
    // a model).
    uint32_t GetSlotCount() const { return m_uSlots; }
    size_t GetCount() const { return m_Instances.size(); }
    const std::vector<CInstance*>& GetInstances() const { return m_Instances; }
    NiTriShape* GetBatch() const { return m_spBatch; }
    bool IsDirty() const { return m_bDirty != 0; }

protected:
    // The slots for the kind's capacity once the model's counts are known.
    uint32_t SlotsFor(uint32_t uCapacity) const { return m_uSlots < uCapacity ? m_uSlots : uCapacity; }
    // Builds the replicated batch from the shape; false without one.
    bool ReplicateShape(NiGeometry* pkShape, uint32_t uCapacity);
    void SetFloats(const char* pszName, const std::vector<float>& kValues);
    void SetFloat(const char* pszName, float fValue);
    void SetInteger(const char* pszName, int iValue);
    // The copies' floats rebuilt under their name: the shader's "fTime"
    // counts from this rebuild (AdvancePointsTime).
    void PublishPoints(const char* pszName, const std::vector<float>& kPoints, float fTime)
    {
        SetFloats(pszName, kPoints);
        SetFloat("fTime", 0.0f);
        m_fLastRebuild = fTime;
    }
    void AdvancePointsTime(float fTime) { SetFloat("fTime", fTime - m_fLastRebuild); }

    uint16_t m_usVertices = 0;
    uint16_t m_usTriangles = 0;
    // All ones before SetModel, so SlotsFor then returns the kind's full capacity; afterwards it
    // is the model's limit, or 0 if no batch was built.
    uint32_t m_uSlots = 0xFFFFFFFFu;
    float m_fLastRebuild = 0.0f;
    // Owned here. Index i in this list is row i of m_Points in the kinds, so the order matters.
    std::vector<CInstance*> m_Instances;
    RefPtr<NiTriShape> m_spBatch;
    // Set when the list or a flash's frame changed without a rebuild; the next UpdateInstances
    // then does it.
    uint8_t m_bDirty = 0;
};

class CTraceHolder : public CInstanceHolder
{
    QCLASS_DECLARE(CTraceHolder)
public:
    enum : uint32_t { CAPACITY = 64, FLOATS = 8 };
    class CTrace : public CInstance
    {
    public:
        CTrace(CTraceDesc* pDesc, const Point3& kA, const Point3& kB, float fBirth, float fDeath);
        Point3 TailAt(float fTime) const;
        Point3 HeadAt(float fTime) const;
        void ExtendBox(TShotBox& kBox, float fTime) const override;
        float MaxDistanceSquared(const Point3& kPoint, float fTime) const override;
        bool IsAlive(float fTime) const override { return fTime < m_fDeath; }

        Point3 m_kA, m_kB;
        // The speeds are copied from the descriptor, so later changes to it do not affect a trace
        // already under way.
        float m_fTailSpeed, m_fHeadSpeed, m_fBirth, m_fDeath;
    };

    uint32_t GetCapacity() const override { return SlotsFor(CAPACITY); }
    bool Accepts(const CShotDesc* pDesc) const override;
    void BuildBatch(NiNode* pkModel) override;
    void UpdateBatch(float fTime, bool bRecomputeBound) override;
    // The bound is built from bare points and leaves out the drawn width, so this is added to its
    // radius.
    float GetExtraRadius() const override { return 5.0f; }
    bool UpdateInstances(float fTime) override;
    void AddTrace(CTraceDesc* pDesc, const Point3& kA, const Point3& kB, float fLife);

    // Has to be set before SetModel: BuildBatch takes the width scale and emit colour from it, and
    // Accepts compares against it.
    CTraceDesc* m_pDesc = nullptr;
    std::vector<float> m_Points;
};

class CInstantShotHolder : public CInstanceHolder
{
    QCLASS_DECLARE(CInstantShotHolder)
public:
    // FLOATS is the length of one shot's row in m_Points, the last four being its colour.
    enum : uint32_t { CAPACITY = 32, FLOATS = 16 };
    class CShot : public CInstance
    {
    public:
        CShot(CInstantShotDesc* pDesc, const void* pOwner, const Point3& kStart, const Point3& kEnd, float fBirth);
        void ExtendBox(TShotBox& kBox, float fTime) const override;
        float MaxDistanceSquared(const Point3& kPoint, float fTime) const override;
        bool IsAlive(float fTime) const override { return fTime < m_fDeath; }

        Point3 m_kStart, m_kEnd;
        // Death depends on the shot's length through DurationFor, so shots of one descriptor can
        // live for different times.
        float m_fBirth, m_fDeath;
    };

    uint32_t GetCapacity() const override { return SlotsFor(CAPACITY); }
    bool Accepts(const CShotDesc* pDesc) const override;
    void BuildBatch(NiNode* pkModel) override;
    void UpdateBatch(float fTime, bool bRecomputeBound) override;
    float GetExtraRadius() const override { return 5.0f; }
    bool UpdateInstances(float fTime) override;
    void AddShot(CInstantShotDesc* pDesc, const void* pOwner, const Point3& kStart, const Point3& kEnd);

    CInstantShotDesc* m_pDesc = nullptr;
    std::vector<float> m_Points;

private:
    // Writes four floats, so pfOut must point at float 12 of the shot's row.
    static void WriteColor(const CShot& kShot, float fTime, float* pfOut);
};

class CBillboardHolder : public CInstanceHolder
{
    QCLASS_DECLARE(CBillboardHolder)
public:
    enum : uint32_t { CAPACITY = 32, FLOATS = 4 };
    class CBillboard : public CInstance
    {
    public:
        CBillboard(CBillboardDesc* pDesc, const void* pOwner, NiAVObject* pkNode);
        ~CBillboard() override;
        // Has no end of its own: it stays until DropInstance, DropOwner or Reset removes it, or
        // the holder is destroyed.
        bool IsAlive(float /*fTime*/) const override { return true; }
        // Position and size from the node, or size 0 while hidden; true
        // when either changed.
        bool Follow();

        Point3 m_kPosition;
        float m_fSize = 0.0f;
        NiAVObject* m_pkNode;  // held
        // Set by the flash that created this glow while the flash is dark; the billboard keeps its
        // slot at size 0.
        uint8_t m_bHidden = 0;
    };

    uint32_t GetCapacity() const override { return SlotsFor(CAPACITY); }
    bool Accepts(const CShotDesc* pDesc) const override;
    void BuildBatch(NiNode* pkModel) override;
    void UpdateBatch(float fTime, bool bRecomputeBound) override;
    SphereBound ComputeBound(float fTime) const override;
    bool UpdateInstances(float fTime) override;

    CBillboardDesc* m_pDesc = nullptr;
    // One copy's bound about the origin at size 1, measured in BuildBatch.
    SphereBound m_kUnitBound;
    std::vector<float> m_Points;
};

class CMuzzleHolder : public CInstanceHolder
{
    QCLASS_DECLARE(CMuzzleHolder)
public:
    enum : uint32_t { CAPACITY = 32, FLOATS = 16 };
    class CFlash : public CInstance
    {
    public:
        CFlash(CMuzzleDesc* pDesc, const void* pOwner, NiAVObject* pkNode, float fBirth, float fDuration);
        ~CFlash() override;
        bool IsAlive(float fTime) const override { return fTime < m_fDeath; }
        void OnAdded() override;
        // Takes the node's frame; true when it changed.
        bool TakeFrame();
        // The flicker step at the time: new draws at a new period; true when
        // the period or the lit state changed.
        bool Flicker(float fTime);
        // The 16 floats of "mFlashWorld" for the current flicker.
        void Write(float* pfOut) const;

        Matrix3 m_kRotate;
        Point3 m_kTranslate;
        float m_fScale = 1.0f;
        NiAVObject* m_pkNode;  // held
        RefPtr<NiLight> m_spLight;
        float m_fBirth, m_fDeath;
        // -1 stands for no period yet and makes the first Flicker draw.
        int m_iPeriod = -1;
        // How long the flash is lit, counted from the start of the current period.
        float m_fActiveTime = 0.0f;
        float m_fLengthScale = 1.0f;
        float m_fWidthScale = 1.0f;
        float m_fRoll = 0.0f;
        uint32_t m_uFrame = 0;
        bool m_bLit = false;
        // Belongs to m_pGlowHolder, which deletes it when the flash's destructor asks for that.
        // Both pointers stay null if no glow was added.
        CBillboardHolder::CBillboard* m_pGlow = nullptr;
        CBillboardHolder* m_pGlowHolder = nullptr;
    };

    uint32_t GetCapacity() const override { return SlotsFor(CAPACITY); }
    bool Accepts(const CShotDesc* pDesc) const override;
    NiGeometry* FindShape(NiNode* pkModel) override;
    void BuildBatch(NiNode* pkModel) override;
    void UpdateBatch(float fTime, bool bRecomputeBound) override;
    SphereBound ComputeBound(float fTime) const override;
    bool UpdateInstances(float fTime) override;
    void AddFlash(CMuzzleDesc* pDesc, NiAVObject* pkNode, const void* pOwner, float fDuration);

    CMuzzleDesc* m_pDesc = nullptr;
    // Recorded by FindShape from the model's shape, before the copies are made.
    SphereBound m_kUnitBound;
    std::vector<float> m_Points;
};
