#pragma once
// The animation tests' world: the game-object world with the default data's
// "Attachment" definition, animated objects (data/db/test/animated.dt), the
// builder model and the torch (a root over "Hammer", "Tool", "Head", three
// "Hand" nodes and the point "pt_Hand"; clips idle 1 s, idle2 2 s, walk 1 s,
// run 0.5 s and work 2 s with "action" at 0.5 s); beside them, written
// here, "twohands.nif" with two "Hand" nodes and torch copies whose
// descriptions give default lengths of 2 and 3 s; "slider.kfm" (a root "Root"
// with "slide", which moves it from (10, 20, 0) to (10, -280, 0) in 1.5 s,
// and idle) and "workman.kfm" (work and run, no idle), the object
// "workman" on the latter. The map is the host's current map.
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/EffectBudgets.h"
#include "tests/Common/World/GameObjectTestFixture.h"

class CAnimationController;
class CAttachmentsController;

class AnimationFixture : public GameObjectFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    void AddDataFiles(const std::string& strData) override;

    void SetTime(double dSeconds);
    CAnimationController* Controller(CGameObject* pObject);
    CAttachmentsController* Attachments(CGameObject* pObject);
    // One pass of the tick's phase 2 and the post update at the map's time.
    void Step(CGameObject* pObject);

    CQFiles* m_pSceneFiles = nullptr;
    bool m_bRegisteredAnimation = false;
    TEffectBudgets m_SavedBudgets;
};

// Seconds as the bits of the animation code's TFixp.
TFixp AnimSeconds(double d);
double AnimDouble(TFixp x);
