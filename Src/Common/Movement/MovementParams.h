#pragma once
// TMovementParams: how an object moves. Its movement type binds it to the
// ground; speeds, the engine forces along the axes of its own frame, its
// mass and gravity feed the movement controller. The record is stored under
// "movement_params" on the definition (shared by its objects) and copied for
// one object when that object changes a value. Unit definitions set
// "movement_type", "speed", "force" and "mass".
#include <cstdint>

#include "Src/Common/World/WorldObjectParams.h"
#include "library/foundation/TFixp.h"

class CQString;

enum EMovementType : int32_t
{
    MOVEMENT_WALK = 0,
    MOVEMENT_CRAWL = 1,
    MOVEMENT_HOVER = 2,
    MOVEMENT_FLY = 3,
    MOVEMENT_UNBOUND = 4,
};

// "walk", "crawl", "hover", "fly", "unbound"; "?" outside the table.
const char* MovementTypeName(int32_t iType);

class TMovementParams : public CWorldObject::TParams
{
    QCLASS_DECLARE(TMovementParams)

public:
    enum : int
    {
        COEFFICIENTS = 14,
    };

    TMovementParams();
    ~TMovementParams() override = default;

    // Appends the record's description (class, address, type, speeds,
    // forces, mass) to the text; a debugging aid, never written to the
    // synchronisation log. Returns the text.
    virtual CQString& Describe(CQString& strBuffer) const;
    // "speed", "force" (as text) and "mass"; false for any other name.
    bool GetParam(const CQSID& sidName, CQVariant& out) override;
    bool SetParam(CQVarObject* pHost, const CQSID& sidName, const CQVariant& value) override;
    TParams* Clone() override;

    int32_t m_iMovementType = MOVEMENT_WALK;
    TFixp m_xMass;
    TFixp m_xForceTotal;
    TFixp m_axForceY[2];   // thrust forward, braking
    TFixp m_axForceX[2];   // toward each side
    TFixp m_axForceZ[2];   // vertical
    TFixp m_xSpeed;
    TFixp m_xMaxGroundSpeed;
    TFixp m_axCoefficients[COEFFICIENTS];
    TFixp m_xGravity;
};

// The movement type of the object: its movement controller's record, else
// a record it holds; walk when it has none.
EMovementType GetMovementType(CWorldObject& kObject);
