#pragma once
// CSelectionObject: the mark of one selection member (or of a listener such
// as a health gauge): the marked object's handle and an ordered list of
// owned parts, each a CSelectionPart made by its class record. The
// selection set passes the map time to every record once a frame.
#include <cstdint>
#include <vector>

#include "Src/Game/Actors/SelectionMarks.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQObject.h"

class CSelectionDecal;
class CSelectionObject;
class CWorldObject;
class NiAVObject;

// The half size of a corner mark drawn 1000 units from the camera: the
// radius over the distance times 1000, clamped to 10..70.
float SelectionHalfSize(float fRadius, float fDistance);
// The object of a handle on the current map, or null.
CWorldObject* SelectionObjectOf(uint32_t hOwner);
// The object's "sel_radius" variable, else its radius.
float SelectionRadiusOf(CWorldObject& kObject);

class CSelectionPart : public CQObject
{
    QCLASS_DECLARE(CSelectionPart)

public:
    CSelectionPart() = default;
    ~CSelectionPart() override = default;

    virtual void Init(CSelectionObject* pOwner, const char* pszName);
    virtual void Update(float /*fTime*/) {}
    virtual void SetVisible(bool bVisible) { m_bVisible = bVisible; }

    bool IsVisible() const { return m_bVisible; }
    CSelectionObject* GetOwnerRecord() const { return m_pOwner; }

protected:
    bool m_bVisible = true;
    CSelectionObject* m_pOwner = nullptr;
};

class CSelectionObject : public CQObject
{
    QCLASS_DECLARE(CSelectionObject)

public:
    CSelectionObject() = default;
    // Deletes the parts and detaches the node.
    ~CSelectionObject() override;
    CSelectionObject(const CSelectionObject&) = delete;
    CSelectionObject& operator=(const CSelectionObject&) = delete;

    virtual void SetOwner(uint32_t hOwner) { m_hOwner = hOwner; }
    // A part of the class (which must derive from CSelectionPart), given the
    // name, updated once at the map time and appended; null when the class
    // does not fit or the selection visuals are off.
    virtual CSelectionPart* AddPart(const TClassRecord* pClass, const char* pszName);
    virtual void Update(float fTime);
    virtual void SetVisible(bool bVisible);

    uint32_t GetOwner() const { return m_hOwner; }
    bool IsVisible() const { return m_bVisible; }
    const std::vector<CSelectionPart*>& GetParts() const { return m_lstParts; }
    NiNode* GetNode() const { return m_spNode; }
    void SetNode(NiNode* pNode) { m_spNode = pNode; }

    // The selection-visuals switch (the console's "selection"), on at start.
    static bool AreVisualsOn();
    static void SetVisualsOn(bool bOn);
    // The time parts are updated with when they are added or shown: the
    // current map's, 0 without one.
    static float MapTime();

private:
    bool m_bVisible = true;
    uint32_t m_hOwner = 0;
    RefPtr<NiNode> m_spNode;
    std::vector<CSelectionPart*> m_lstParts;   // owned
};

// The record of the handle with one part of the class given the name: the
// game's selection visual.
CSelectionObject* MakeSelectionRecord(uint32_t hOwner, const char* pszPartClass, const char* pszName);

// Green screen-facing corners: the object definition's model, its "UL",
// "UR", "DL" and "DR" children spread by the half size, on the line of
// sight 1000 units from the camera.
class CCornerSelectionPart : public CSelectionPart
{
    QCLASS_DECLARE(CCornerSelectionPart)

public:
    void Init(CSelectionObject* pOwner, const char* pszName) override;
    void Update(float fTime) override;
    float GetHalfSize() const { return m_fHalfSize; }

protected:
    float m_fHalfSize = 0.0f;
    float m_fLargest = 70.0f;
    float m_fSmallest = 10.0f;
    Point3 m_kLastObject {0.0f, 0.0f, 0.0f};
    Point3 m_kLastCamera {0.0f, 0.0f, 0.0f};
};

// The emissive colour of every material under the part's record node.
void VisitSceneTree(CCornerSelectionPart& kPart, float r, float g, float b);

// A ground ring decal under the object, turned with the camera.
class CGroundSelectionPart : public CSelectionPart
{
    QCLASS_DECLARE(CGroundSelectionPart)

public:
    CGroundSelectionPart() = default;
    // Takes the decal off the map unless the map is closing.
    ~CGroundSelectionPart() override;
    CGroundSelectionPart(const CGroundSelectionPart&) = delete;
    CGroundSelectionPart& operator=(const CGroundSelectionPart&) = delete;

    void Init(CSelectionObject* pOwner, const char* pszName) override;
    void Update(float fTime) override;
    void SetVisible(bool bVisible) override;
    CSelectionDecal* GetDecal() const { return m_pDecal; }

protected:
    CSelectionDecal* m_pDecal = nullptr;
    Point3 m_kLastObject {0.0f, 0.0f, 0.0f};
    Point3 m_kLastCamera {0.0f, 0.0f, 0.0f};
};
