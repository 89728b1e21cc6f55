#pragma once
// The base of the objects that change how others are drawn: lights and the
// texture effect. An effect reaches the geometry below the nodes it is
// attached to (the affected nodes, mirrored by each node's effect list),
// except below its unaffected nodes.
#include <cstdint>

#include "engine/scene/NiAVObject.h"

class NiDynamicEffect : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        AMBIENT_LIGHT = 0,
        DIR_LIGHT = 1,
        POINT_LIGHT = 2,
        SPOT_LIGHT = 3,
        TEXTURE_EFFECT = 4,
        MAX_LIGHT_TYPE = SPOT_LIGHT,
    };

    NiDynamicEffect();
    ~NiDynamicEffect() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    virtual uint32_t GetEffectType() const = 0;

    bool IsLight() const { return GetEffectType() <= MAX_LIGHT_TYPE; }

    // Both lists stay mirrored: the node's effect list gains or loses this
    // effect too. Adding twice or removing an absent node changes nothing.
    void AttachAffectedNode(NiNode* pkNode);
    void DetachAffectedNode(NiNode* pkNode);
    void DetachAllAffectedNodes();
    void AttachUnaffectedNode(NiNode* pkNode);
    bool IsUnaffectedNode(const NiNode* pkNode) const;
    const PtrList<NiNode>& GetAffectedNodeList() const { return m_kAffectedNodes; }
    const PtrList<NiNode>& GetUnaffectedNodeList() const { return m_kUnaffectedNodes; }

    bool GetSwitch() const { return m_bEffectOn; }
    void SetSwitch(bool bOn) { m_bEffectOn = bOn; }
    // Unique per effect, in the order of construction.
    uint32_t GetIndex() const { return m_uiIndex; }
    uint32_t GetRevisionID() const { return m_uiRevision; }
    void IncRevisionID() { m_uiRevision++; }
    uint32_t GetReservedWord() const { return m_uiReserved; }
    void SetReservedWord(uint32_t uiWord) { m_uiReserved = uiWord; }

protected:
    // Every subclass's CreateClone calls this on its new effect: the AV
    // members, the reserved word, the revision and the switch. The node
    // lists are not copied.
    void CopyMembers(NiDynamicEffect* pkDest, NiCloneContext& context);
    // The current renderer lets go of what it made for this effect. Called
    // by the destructor of each concrete class, while the effect still
    // answers as its own class; the first call wins.
    void ReleaseRendererEffect();

    bool m_bEffectOn = true;
    uint32_t m_uiIndex;
    uint32_t m_uiReserved = 0;
    uint32_t m_uiRevision = 1;
    PtrList<NiNode> m_kAffectedNodes;
    PtrList<NiNode> m_kUnaffectedNodes;

private:
    bool m_bRendererReleased = false;
};

using NiDynamicEffectPtr = RefPtr<NiDynamicEffect>;
