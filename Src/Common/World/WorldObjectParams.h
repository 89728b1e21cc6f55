#pragma once
// CWorldObject::TParams: the base of shared parameter records (movement
// parameters, target lists). A record reads its values from the model, the
// definition and the object, and is stored as a counted pointer under its
// name on the most specific source that gave one of them, so that objects of
// one definition share one record. A record that already has a host is
// copied before it is stored on another (copy on write).
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"

class CWorldObject::TParams : public CQRefObject
{
    QCLASS_DECLARE(TParams)

public:
    TParams() = default;
    ~TParams() override = default;

    // Reads the values of the three sources and attaches the record. True.
    virtual bool ReadFrom(CWorldObject& kObject);
    // The record now stored on the host: this one, or a copy of it when it
    // already has another host; null for a null host gives this one.
    virtual TParams* AttachTo(CQVarObject* pHost);
    virtual bool GetParam(const CQSID& sidName, CQVariant& out);
    // True when the name is the record's; the changed value goes into the
    // record AttachTo(pHost) returns.
    virtual bool SetParam(CQVarObject* pHost, const CQSID& sidName, const CQVariant& value);
    // The definition's variables when the object has them, else the object.
    virtual CQVarObject* GetShared(CWorldObject& kObject);
    // A new record of the same class and values, without a host.
    virtual TParams* Clone() = 0;

    const CQSID& GetName() const { return m_sidName; }
    CQVarObject* GetHost() const { return m_pHost; }

protected:
    CQSID m_sidName;
    CQVarObject* m_pHost = nullptr;   // not counted
};
