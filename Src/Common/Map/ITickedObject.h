#pragma once
// What the map's tick asks of a game object it steps. Update results are
// signed codes: 4 or more asks the map to destroy the caller.
#include <cstdint>

#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class CQObject;
class CQVarObject;

class ITickedObject
{
public:
    enum : uint32_t
    {
        STATE_AUXILIARY = 0x1,  // no destroy log; left out of checksums
        STATE_DEAD = 0x8,
    };
    enum : uint32_t { FLAGS2_VISUAL_POST_UPDATE = 0x1 };

    virtual int32_t UpdatePhase1(TFixp xTime) = 0;
    virtual void PostUpdate(TFixp xTime) = 0;
    virtual int32_t UpdatePhase2(TFixp xTime) = 0;
    virtual int32_t UpdatePhase3(TFixp xTime) = 0;
    // The keep level; non-zero: the map neither ends nor deletes the object.
    virtual int32_t IsKept() { return 0; }
    // Ends the object (it leaves the map's lists); the map deletes it next.
    virtual void Done() = 0;
    virtual void UpdateVisible(float fFrameTime) = 0;
    virtual void CommitMove() {}

    virtual uint32_t GetStateBits() const = 0;
    virtual uint32_t GetFlags2() const { return 0; }
    virtual void SetLastUpdateTime(TFixp xTime) = 0;
    virtual const char* GetTickClassName() const = 0;
    // A CGameObject (the only kind the state dump reads).
    virtual bool IsGameObject() const { return true; }
    virtual int32_t GetHandle() const = 0;
    virtual Vec3 GetTickPosition() const = 0;
    // The hull and power of an actor; false for other objects.
    virtual bool GetActorValues(TFixp& /*xHull*/, TFixp& /*xPower*/) const { return false; }
    // The detailed dump of the object's checksum values.
    virtual void DumpChecksum(CQVarObject& /*target*/, bool /*bDetailed*/) {}

    // The ticked object behind a list entry; null for objects the tick does
    // not step.
    static ITickedObject* From(CQObject* pObject);

protected:
    ~ITickedObject() = default;
};
