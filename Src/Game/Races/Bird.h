#pragma once
// A bird: a boid with flight states (flying, landing, landed) and steering
// rules of its own: follow the flock point, descend to its landing place,
// head for the flock's landing point, join the landed or the flying birds.
// Its flock announces the flock's cycle; the bird's program moves it on
// through actors.Process.
#include <cstdint>

#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/Races/Boid.h"

class CBirdsFlock;

class Bird : public CBoid, public IBird
{
    QCLASS_DECLARE(Bird)

public:
    enum : int
    {
        BIRD_FLYING = 0,
        BIRD_LANDING = 1,
        BIRD_LANDED = 2,
        BIRD_IDLE = 3,
        BIRD_NOT_STARTED = 4,
    };
    enum : uint32_t
    {
        RULE_FOLLOW_FLOCK = 0x10000,
        RULE_DESCEND = 0x20000,
        RULE_HEAD_FOR_LANDING = 0x40000,
        RULE_JOIN_LANDED = 0x80000,
        RULE_JOIN_FLYING = 0x100000,
        RULES_FLYING = RULES_BOID | RULE_FOLLOW_FLOCK,
    };

    Bird() = default;
    ~Bird() override = default;

    void CalcAnimation(const TMoveArgs& args) override;
    bool Start() override;
    void DumpChecksum(CQVarObject& kOut, bool bVerbose) override;
    Vec3 Steer() override;
    Vec3 Altitude() override;

    virtual void SetOffset(const Vec3& kOffset) { m_kOffset = kOffset; }
    virtual void SetStateFlying();
    virtual void SetStateLanding();
    virtual void SetStateLanded();
    virtual Vec3 FollowFlock();
    virtual Vec3 DescendToLanding();
    virtual Vec3 HeadForLandingPoint();
    virtual Vec3 JoinLanded();
    virtual Vec3 JoinFlying();
    // The height above the lockstep ground is below 300, and below 10.
    virtual bool IsLow();
    virtual bool IsTouching();
    virtual void FlockStateUpdated(int iOld, int iNew);

    // One step of the decision logic of actors.Process; the duration the
    // bird state then runs (0 right after landing).
    TFixp Process();

    CBirdsFlock* GetBirdsFlock() const;
    int GetState() const { return m_iState; }
    int GetSubState() const { return m_iSubState; }
    void SetState(int iState) { m_iState = iState; }
    TFixp GetNextPhaseTime() const { return m_xNextPhaseTime; }
    void SetNextPhaseTime(TFixp x) { m_xNextPhaseTime = x; }
    const Vec3& GetBirdOffset() const { return m_kOffset; }
    const Vec3& GetStartPosition() const { return m_kStartPosition; }
    const Vec3& GetLandingDestination() const { return m_kLandingDestination; }
    void SetLandingDestination(const Vec3& k) { m_kLandingDestination = k; }

    // IBird, for the bird state: it waits while the bird lands (mode 1,
    // low and touching) and otherwise until the bird's next phase time.
    int GetMode() override { return m_iState == BIRD_LANDING ? 1 : 2; }
    int GetSubMode() override { return m_iSubState; }
    IBirdsFlock* GetFlock() override;
    Vec3 GetOffset() override { return m_kOffset; }
    Vec3 GetWaypoint() override { return m_kLandingDestination; }
    void SetWaypoint(const Vec3& kPoint) override { m_kLandingDestination = kPoint; }
    TFixp GetTimeValue() override { return m_xNextPhaseTime; }
    bool IsBelowHigh() override { return IsLow(); }
    bool IsBelowLow() override { return IsTouching(); }

protected:
    // Movement on; the steering behaviour on or off; the ground behaviour off.
    void SetMovement(bool bSteering);
    TFixp HeightAboveGround();

    Vec3 m_kOffset{};
    Vec3 m_kStartPosition{};
    Vec3 m_kLandingDestination{};
    int m_iState = BIRD_NOT_STARTED;
    int m_iSubState = 2;
    TFixp m_xNextPhaseTime{};
};
