#pragma once
// Game objects outside the lockstep simulation's bookkeeping. CAsyncGameObject
// is built silent (a handle of the map's second table, no start, done or
// move log lines, never refused a move). CFOWProxyGameObject is the
// placeholder an actor leaves where it was last seen when the fog of war
// hides it: drawn with the actor's model, listed on the minimap, and ended
// on the tick after its spot is seen again. CP2PGameObject is a beam
// stretched between two points or two objects: two nodes of its model
// follow the ends every frame, optionally turned to face the camera with
// a sine wobble, and the texture is tiled along the length.
#include <cfloat>

#include "Src/Common/World/GameObject.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class CAsyncGameObject : public CGameObject
{
    QCLASS_DECLARE(CAsyncGameObject)

public:
    CAsyncGameObject() : CGameObject(true) {}
};

class CFOWProxyGameObject : public CAsyncGameObject
{
    QCLASS_DECLARE(CFOWProxyGameObject)

public:
    CFOWProxyGameObject();

    // Pinned in the tick list and listed on the minimap.
    bool Start() override;
    void Done() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using CAsyncGameObject::UpdatePhase2;
    void SetFadedOut() override { m_uChangeFlags |= CHANGE_FADED_OUT; }
    // Seen again: the proxy dies and its actor shows itself.
    void ClearFadedOut() override;
    void GetSelectionColor(float* pfOut) override;

    bool IsDead() const { return m_bDead; }

    // Filled by the actor that makes the proxy.
    uint32_t m_hSource = 0;
    uint8_t m_ucSourceFaction = 0;
    bool m_bSourceIsBuilding = false;
    bool m_bSourceTargetable = false;
    bool m_bSourceIsArtifact = false;
    float m_afColor[3] = {0.0f, 0.0f, 0.0f};
    CQSID m_sidSourceDefinition;

private:
    bool m_bDead = false;
};

class CP2PGameObject : public CAsyncGameObject
{
    QCLASS_DECLARE(CP2PGameObject)

public:
    CP2PGameObject();
    ~CP2PGameObject() override;

    void Done() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using CAsyncGameObject::UpdatePhase2;
    void PostUpdate(float fTime) override;
    using CAsyncGameObject::PostUpdate;
    // Fails when the model lacks either attach node.
    bool Start() override;

    virtual void SetEndPointsF(float fStartX, float fStartY, float fStartZ, float fEndX, float fEndY, float fEndZ);
    virtual void SetEndPoints(Point3 kStart, Point3 kEnd);
    // The two end objects (0 = none) and the nodes of their models the beam
    // runs between; keeps those nodes' world transforms current.
    virtual void SetEnds(uint32_t hSource, uint32_t hDestination, const char* pszSourceNode,
                         const char* pszDestinationNode);
    // Ends the beam t seconds of logic time from now; FLT_MAX = never.
    virtual void SetLifeTime(float fSeconds);
    // Re-reads the end objects' nodes and re-creates their attachments.
    virtual void Reattach();
    // Follows the ends, turns and tiles the beam at the time.
    virtual void UpdateBeam(float fTime);

    const Point3& GetStartPoint() const { return m_kStart; }
    const Point3& GetEndPoint() const { return m_kEnd; }
    float GetEndTime() const { return m_fEndTime; }
    float GetNoisePhase() const { return m_fNoisePhase; }
    NiAVObject* GetStartAttachNode() const { return m_spStartAttach.Get(); }
    NiAVObject* GetEndAttachNode() const { return m_spEndAttach.Get(); }
    NiTexturingProperty* GetTexturing() const { return m_spTexturing.Get(); }
    uint32_t GetSourceHandle() const { return m_hSource; }
    uint32_t GetDestinationHandle() const { return m_hDestination; }
    const CQString& GetSourceNode() const { return m_strSourceNode; }
    const CQString& GetDestinationNode() const { return m_strDestinationNode; }

private:
    // The end object when it exists and is a map object.
    static CMapObject* EndObject(uint32_t hObject);
    // Keeps the named node of the object's model and the chain above it up
    // to the object's own node selectively updated; the node or null.
    static NiAVObject* FindEndNode(CMapObject& kObject, const CQString& strNode, bool bMarkChain);
    void ReattachEnd(CMapObject* pObject, CQString& strModelName, const CQString& strNode,
                     RefPtr<NiAVObject>& spNode, const CQString& strAttachment, CQVarObject* pVars);
    void PlaceAttachNode(NiAVObject& kNode, const Point3& kPoint, const Matrix3* pRotation);

    uint32_t m_hSource = 0;
    uint32_t m_hDestination = 0;
    CQString m_strSourceModel;
    CQString m_strDestinationModel;
    CQString m_strSourceNode;
    CQString m_strDestinationNode;
    RefPtr<NiAVObject> m_spSourceNode;
    RefPtr<NiAVObject> m_spDestinationNode;
    RefPtr<NiAVObject> m_spStartAttach;
    RefPtr<NiAVObject> m_spEndAttach;
    RefPtr<NiTexturingProperty> m_spTexturing;
    float m_fEndTime = FLT_MAX;
    Point3 m_kStart;
    Point3 m_kEnd;
    bool m_bRotateAttachPoints = true;
    float m_afSize[2] = {0.0f, 0.0f};
    float m_afNoiseTimeScale[2] = {0.0f, 0.0f};
    float m_afNoiseAngle[2] = {0.0f, 0.0f};
    float m_fNoisePhase = 0.0f;
    CQString m_strSourceAttachment;
    CQString m_strDestinationAttachment;
};
