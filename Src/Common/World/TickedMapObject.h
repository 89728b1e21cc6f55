#pragma once
// TTickedMapObject: a map object class that the map's tick steps while it
// is in the map's updated-object list, without being a game object: the
// tick's passes go to the world object's passes at the step's time. Such
// objects are never in the checksum dump.
#include <bit>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/ITickedObject.h"

template <class TBase>
class TTickedMapObject : public TBase, public ITickedObject
{
public:
    int32_t UpdatePhase1(TFixp xTime) override { return this->UpdatePhase1(TickTime(xTime)); }
    void PostUpdate(TFixp xTime) override { this->PostUpdate(TickTime(xTime)); }
    int32_t UpdatePhase2(TFixp xTime) override { return this->UpdatePhase2(TickTime(xTime)); }
    int32_t UpdatePhase3(TFixp xTime) override { return this->UpdatePhase3(TickTime(xTime)); }
    int32_t IsKept() override { return TBase::IsKept(); }
    void Done() override { TBase::Done(); }
    void UpdateVisible(float) override { TBase::UpdateVisible(); }
    void CommitMove() override { TBase::CommitMove(); }
    uint32_t GetStateBits() const override { return TBase::GetStateBits(); }
    void SetLastUpdateTime(TFixp) override {}
    const char* GetTickClassName() const override { return this->GetClass()->m_pszName; }
    bool IsGameObject() const override { return false; }
    int32_t GetHandle() const override { return static_cast<int32_t>(TBase::GetHandle()); }
    Vec3 GetTickPosition() const override { return TBase::GetPosition(); }
    using TBase::PostUpdate;
    using TBase::UpdatePhase1;
    using TBase::UpdatePhase2;
    using TBase::UpdatePhase3;
    using TBase::UpdateVisible;

    // Joins or leaves the map's updated-object list (once).
    void JoinTicks()
    {
        if (!m_bTicked && TBase::GetMap()) {
            TBase::GetMap()->AddObject(this);
            m_bTicked = true;
        }
    }
    void LeaveTicks()
    {
        if (m_bTicked && TBase::GetMap())
            TBase::GetMap()->RemoveObject(this);
        m_bTicked = false;
    }
    bool IsTicked() const { return m_bTicked; }

private:
    static float TickTime(TFixp x) { return std::bit_cast<float>(x.m_uBits); }
    bool m_bTicked = false;
};
