#pragma once
// What the tick asks of the things it steps: game objects (found among the
// map's ticked objects), effects (among its ticked effects), factions (in its
// faction slots) and flocks. The world objects, effects, factions and birds
// implement these; until they exist, tests and tools/simrun bring their own.
//
// Update results are signed codes: 4 or more asks the map to destroy the
// caller.
#include <cstdint>

#include "Src/Common/Map/ITickedObject.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class CQObject;
class CQVarObject;

// Effects are registered with map-id flag 1; the map deletes a destroyed one
// through its IMapIdObject side (Destroy, then DeleteRegistered).
class ITickedEffect
{
public:
    virtual int32_t UpdatePhase1(TFixp xTime, int iFlag) = 0;
    virtual void PostUpdate(TFixp xTime, int iFlag) = 0;
    virtual int32_t UpdatePhase2(TFixp xTime, int iFlag) = 0;
    virtual void UpdatePhase3(TFixp xTime, int iFlag) = 0;

protected:
    ~ITickedEffect() = default;
};

class ITickedFaction
{
public:
    virtual void Update(TFixp xTime) = 0;
    virtual bool IsDefeated() = 0;
    virtual void WriteChecksum(CQVarObject& target, bool bDetailed) = 0;

protected:
    ~ITickedFaction() = default;
};

class IFlock
{
public:
    virtual ~IFlock() = default;
    virtual int GetMemberCount() = 0;
    virtual void Update(TFixp xTime) = 0;
    // Sets the flock up around the point from the database's flock
    // definition of that index; false when it cannot be made.
    virtual bool Init(int iDefinition, const Vec3& kPosition) = 0;
    virtual void WriteChecksum(CQVarObject& target, bool bDetailed) = 0;
};
