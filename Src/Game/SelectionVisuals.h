#pragma once
// CSelectionObject: the mark of one selection member (or of a listener such
// as a health gauge): the marked object's handle and an ordered list of
// owned parts, each a CSelectionPart made by its class record. The
// selection set passes the map time to every record once a frame.
#include <cstdint>
#include <vector>

#include "library/foundation/CQObject.h"

class CSelectionObject;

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
    // Deletes the parts.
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

    // The selection-visuals switch (the console's "selection"), on at start.
    static bool AreVisualsOn();
    static void SetVisualsOn(bool bOn);
    // The time parts are updated with when they are added or shown: the
    // current map's, 0 without one.
    static float MapTime();

private:
    bool m_bVisible = true;
    uint32_t m_hOwner = 0;
    std::vector<CSelectionPart*> m_lstParts;   // owned
};
