#pragma once
// The process-wide presentation switches that the console's commands set
// and the drawing code reads: the shadow-map renderer's shadow type and its
// terrain-shadow switch, camera shaking, selection and feedback visuals.
// None of them is game state.
struct TPresentationSwitches
{
    // Whether the shadow-map renderer exists; the terrain switch is only
    // there with it.
    bool m_bShadowMapRenderer = false;
    int m_iShadowType = 0;
    bool m_bTerrainShadows = false;
    bool m_bCameraShake = true;
    bool m_bSelectionVisuals = true;
    bool m_bFeedbackVisuals = true;
};

TPresentationSwitches& GetPresentationSwitches();
