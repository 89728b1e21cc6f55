#pragma once
// Reactions: the short visible answer of a world object to something that
// happened to it (hit, healed, buffed, spawned). CreateReact starts the
// reaction of an id, as the object's definition describes it under
// "reacts": a composite animation and optionally a "colorize" block
// ("color", "fade_in", "fade_out") that tints the object's materials. An
// object keeps one controller per reaction id; of its tinting reactions
// only the most recently started one tints.
//
// Sources: ReactController.cpp (start, stop, timing: the IReactions it
// installs), ReactControllerDraw.cpp
// (the tint of the model's materials).
#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Actors/Reactions.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CCompositeAnim;

class CReactController : public CWorldObject::CController
{
    QCLASS_DECLARE(CReactController)

public:
    CReactController();
    ~CReactController() override;

    // A started reaction that tints gives the owner its colours back first.
    void SetOwner(CWorldObject* pOwner) override;
    // 4 once finished, else 1.
    int UpdatePhase2(float fTime) override;

    // The own "duration", else the definition's, else the animation's
    // length, else 0.
    TFixp GetDuration();
    void SetDuration(TFixp xSeconds);

    // (Re)starts the reaction with its definition at the map's time.
    void Begin(CQVarObject* pDefinition, const CQSID& sidId, TFixp xDuration);
    void RestartAnimation(TFixp xNow);
    bool IsAnimationPlaying() const;
    const CQSID& GetReactId() const { return m_sidReact; }
    TFixp GetStartTime() const { return m_xStartTime; }
    bool Tints() const { return m_bColorize; }
    // Sets the flag from the definition; a tinting reaction clears the flag
    // of every other reaction of the owner.
    void RecomputeColorize();
    void ClearColorize() { m_bColorize = false; }

    // The tint weight at the time: rises over fade_in, falls over fade_out
    // before the end.
    static TFixp TintWeight(TFixp xElapsed, TFixp xDuration, TFixp xFadeIn, TFixp xFadeOut);

private:
    // Presentation: the owner's tinted colours for the time; Restore puts
    // back the untinted ones.
    void Tint(TFixp xTime);
    void Restore();

    CQVarObjectPtr m_spDefinition;
    CCompositeAnim* m_pAnimation = nullptr;   // owned
    CQSID m_sidReact;
    TFixp m_xStartTime;
    bool m_bColorize = false;
};

// The owner's scene walk with the tint colour (white gives the untinted
// colours back).
void TintObjectMaterials(CWorldObject& kObject, float fR, float fG, float fB);
