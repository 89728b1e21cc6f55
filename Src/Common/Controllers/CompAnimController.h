#pragma once
// CCompAnimController and CSpellCastController: controllers that each own one
// model animation (a composite animation or a spell cast), play it on their
// owner until it ends and then leave the owner. Both are created by class
// name through the class registry; whoever creates one hands it the
// animation with SetAnimation. Construction requests no update phase: the
// creator asks for phase 2 when it attaches the controller.
#include "Src/Common/Controllers/WorldObjectController.h"

class CAnimation;

class CCompAnimController : public CWorldObject::CController
{
    QCLASS_DECLARE(CCompAnimController)

public:
    CCompAnimController() = default;
    // A held animation is stopped, then deleted.
    ~CCompAnimController() override;

    // 4 (detach) without an animation or once it no longer plays after the
    // update to the time; else 0.
    int UpdatePhase2(float fTime) override;

    // Takes ownership; a previous animation is stopped and deleted.
    void SetAnimation(CAnimation* pAnimation);
    CAnimation* GetAnimation() const { return m_pAnimation; }

private:
    // Stops a playing animation and deletes it.
    static void DestroyAnimation(CAnimation*& rpAnimation);

    CAnimation* m_pAnimation = nullptr;   // owned
};

// The same player for a spell cast; its class record's base is the
// controller base, as for the composite animation's.
class CSpellCastController : public CCompAnimController
{
    QCLASS_DECLARE(CSpellCastController)

public:
    CSpellCastController() = default;
};
