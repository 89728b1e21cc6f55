#pragma once
// CDustEffect dresses a moving object in dust that suits the ground under
// it: each logic step it reads the tags of the object's cell, picks the
// "tags" entries of its definition that match and hangs their particle
// models under the object's nodes of the entries' attach names; the
// emitters run while the object moves faster than 100 units a second. Dust
// no longer wanted moves into a CDustTrail, a node object left where the
// dust was, which ends once its particles are gone. The effect runs in the
// map's effect list; it reads logic state but changes only the object's
// model and the local trails (no draw from the map's generator, nothing in
// the checksums).
#include <cstdint>
#include <map>
#include <vector>

#include "Src/Common/World/NodeObject.h"
#include "Src/Game/Effects/Effect.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQString.h"

class NiAVObject;
class NiNode;

class CDustEffect : public CEffect
{
    QCLASS_DECLARE(CDustEffect)

public:
    enum : uint32_t
    {
        FLAG_DUST_STARTED = 0x1,
    };

    CDustEffect() = default;
    ~CDustEffect() override;

    // The followed object is the handle of the target record, else the
    // owner (an object starting its own effect entries).
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    void Destroy() override;
    // Registers with the map, whose effect list then steps it.
    bool Start() override;
    // One dust step and 0; once the followed object is gone, all dust into
    // trails and 4.
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;

    // Faster than 100 units a second; false when the object is gone.
    bool IsMoving() const;
    uint32_t GetFollowed() const { return m_hFollowed; }
    // Whether the attach name is active (its dust wanted).
    bool IsActive(const char* pszName) const;

    // The walk callback that switches emitters: the user data points to two
    // bools, the emitters' state and whether other controllers are switched
    // on.
    static int SetEmittersActive(NiAVObject* pObject, const char* pcArg, void* pvUserData);
    static void SetEmittersActive(NiAVObject* pObject, bool bOn, bool bOthers);

private:
    struct TActive
    {
        CQString m_strModel;
        uint8_t m_ucStamp = 0;
    };
    struct TAttachNode
    {
        CQString m_strName;
        RefPtr<NiNode> m_spNode;
    };
    using TAttachList = std::vector<TAttachNode>;
    struct TNameLess
    {
        bool operator()(const CQString& a, const CQString& b) const;
    };

    void UpdateDust();
    void SetEmitting(bool bOn);
    void AttachDust(const CQString& strModel, const CQString& strName);
    void DetachDust(const CQString& strName);
    // The first entry of the name, after searching the model when unknown.
    size_t FindAttachNodes(const CQString& strName);
    size_t FirstEntryOf(const CQString& strName) const;
    void ReleaseAllDust();
    void ReleaseAttachNodes();

    uint32_t m_hFollowed = 0;
    bool m_bMoving = false;
    uint8_t m_ucStamp = 0;
    std::map<CQString, TActive, TNameLess> m_mapActive;
    TAttachList m_vecAttach;
};

// A node object showing dust that left its object; it ends in the first
// post update in which none of its particle systems has a live particle.
class CDustTrail : public CNodeObject
{
    QCLASS_DECLARE(CDustTrail)

public:
    void PostUpdate(float fTime) override;
    using CNodeObject::PostUpdate;
    // Stops the node's emitters (every other particle controller runs), then
    // adopts it; the trail's root updates the selective way.
    bool AttachNode(NiAVObject* pNode) override;
};
