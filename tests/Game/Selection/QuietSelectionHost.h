#pragma once
// A selection host for runs without a window: the local player in faction 1
// on a playable map, the ground under the cursor at m_kGround; no panels,
// cursor, voices, object picks or feedback.
#include "Src/Game/Selection/GameSelection.h"

class QuietSelectionHost : public IGameSelectionHost
{
public:
    bool IsPlayableMapRunning() override { return true; }
    bool IsMapClosing(BaseMap*) override { return false; }
    void SetCursor(const char*) override {}
    int GetLocalFaction() override { return 1; }
    void UpdateActionButtons() override {}
    void ChooseButtonActions() override {}
    CAction* FindPanelAction(const CQSID&) override { return nullptr; }
    CAction* GetSpecialButtonAction(int) override { return nullptr; }
    bool OfferFunctionKey(int) override { return false; }
    bool GetMinimapGround(Point3&) override { return false; }
    bool ReadCursor(int32_t&, int32_t&) override { return false; }
    void ScreenToVirtual(int32_t&, int32_t&) override {}
    bool PickGround(int32_t, int32_t, Point3& kOut) override
    {
        kOut = m_kGround;
        return true;
    }
    uint32_t PickObject(int32_t, int32_t) override { return 0; }
    bool IsFeedbackOn() override { return false; }
    void SpawnConfirmation(const Point3&) override {}
    void FlashTarget(CGameObject&) override {}
    void PlayVoice(Actor&, const char*) override {}
    uint32_t NextRandom() override { return 0; }
    CQEventManager* GetEventManager() override { return nullptr; }

    Point3 m_kGround {4000.0f, 4000.0f, 0.0f};
};
