/*
 * Rebuilds the old roll, look-at and path animation of a loaded object tree as interpolators that
 * transform controllers play. A hook set during static initialisation leads to the version gate,
 * which hands the top object to a recursive walk; an object's controller chain is converted before
 * its children are visited. The conversions pass state through the target itself: a look-at leaves
 * its interpolator on the transform controller, and a roll later searches for it there. A look-at
 * therefore has to come before its roll in the chain. Each conversion reads what it needs from the
 * old controller first and removes it last.
 */
#include "engine/scene/animation/NiOldAnimationConverter.h"

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiLookAtController.h"
#include "engine/scene/animation/NiLookAtInterpolator.h"
#include "engine/scene/animation/NiPathController.h"
#include "engine/scene/animation/NiPathInterpolator.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiRollController.h"
#include "engine/scene/animation/NiTransformController.h"
#include "engine/scene/animation/NiTransformData.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

namespace
{
constexpr uint16_t COPIED_FLAGS = NiTimeController::ANIMTYPE_MASK | NiTimeController::CYCLETYPE_MASK |
                                  NiTimeController::ACTIVE_MASK | NiTimeController::DIRECTION_MASK;
// The path options a path interpolator takes as they are; constant velocity
// goes through its setter, which measures the curve.
constexpr uint16_t COPIED_PATH_OPTIONS = NiPathCurve::OPEN_CURVE | NiPathCurve::CURVE_FRAME | NiPathCurve::BANK |
                                         NiPathCurve::FOLLOW | NiPathCurve::FLIP;

// The result may be null, and each of the three conversions handles that case.
NiTransformController* TransformControllerOf(NiAVObject& kTarget)
{
    return static_cast<NiTransformController*>(kTarget.GetControllerOfType(&NiTransformController::ms_Type));
}

// Reuses the target's transform controller if there is one, so position and scale keys already on
// it go on beside the aim. An existing controller keeps its own timing; only a new one takes over
// the settings of the look-at.
void ConvertLookAt(NiAVObject& kTarget, NiLookAtController& kLookAt)
{
    RefPtr<NiTransformController> spController = TransformControllerOf(kTarget);
    const bool bNew = !spController;
    if (bNew)
    {
        spController = new NiTransformController;
        CopyTimeControllerSettings(spController, &kLookAt);
    }
    NiLookAtInterpolator* pkInterp = new NiLookAtInterpolator;
    pkInterp->SetLookAt(kLookAt.GetLookAt());
    pkInterp->SetFlip(kLookAt.GetFlip());
    pkInterp->SetAxis(kLookAt.GetAxis());

    // Position and scale keys move over; rotation keys are the aim's now.
    NiTransformInterpolator* pkOld = DynamicCast<NiTransformInterpolator>(spController->GetInterpolator());
    // The old interpolator is held here by a raw pointer and is replaced by SetInterpolator below,
    // so its keys have to be taken before that call.
    if (NiTransformData* pkData = pkOld ? pkOld->GetKeyData() : nullptr)
    {
        // An empty channel gets no interpolator of its own; the same goes for scale.
        if (pkData->GetPosChannel().GetNumKeys())
        {
            NiPosData* pkPos = new NiPosData;
            pkPos->TakeKeys(pkData->GetPosChannel());
            pkInterp->SetTranslateInterpolator(new NiPoint3Interpolator(pkPos));
        }
        if (pkData->GetScaleChannel().GetNumKeys())
        {
            NiFloatData* pkScale = new NiFloatData;
            pkScale->TakeKeys(pkData->GetScaleChannel());
            pkInterp->SetScaleInterpolator(new NiFloatInterpolator(pkScale));
        }
    }
    spController->SetInterpolator(pkInterp, 0);
    pkInterp->CollapseConstantKeys();
    if (bNew)
        spController->SetTarget(&kTarget);
    kTarget.RemoveController(&kLookAt);
}

void ConvertRoll(NiAVObject& kTarget, NiRollController& kRoll)
{
    NiTransformController* pkController = TransformControllerOf(kTarget);
    NiLookAtInterpolator* pkInterp =
        pkController ? DynamicCast<NiLookAtInterpolator>(pkController->GetInterpolator()) : nullptr;
    if (pkInterp)
    {
        pkInterp->SetRollInterpolator(new NiFloatInterpolator(kRoll.GetFloatData()));
        // The copy also writes the roll's key range to the controller, so ResetTimeExtrema has to
        // follow it. The interpolator's range is asked for only once the roll is attached, and
        // before constant keys are collapsed.
        CopyTimeControllerSettings(pkController, &kRoll);
        float fBegin = 0.0f, fEnd = 0.0f;
        pkInterp->GetKeyTimeRange(fBegin, fEnd);
        pkInterp->ExtendToTimeRange(fBegin, fEnd);
        pkController->ResetTimeExtrema();
        pkInterp->CollapseConstantKeys();
    }
    // Without its look-at interpolator a roll has nothing to turn.
    kTarget.RemoveController(&kRoll);
}

// Builds the path interpolator from the old controller's key data, then either fills a transform
// controller that has no interpolator yet or makes a new one. A transform controller that already
// has an interpolator is left as it is.
void ConvertPath(NiAVObject& kTarget, NiPathController& kPath)
{
    NiPathInterpolator* pkInterp = new NiPathInterpolator(kPath.GetPathData(), kPath.GetPercentData());
    const NiPathCurve& kFrom = kPath.GetCurve();
    NiPathCurve& kTo = pkInterp->GetCurve();
    // Replaces just the copied option bits and keeps the others of the destination. With 0x03 in
    // the destination and 0x30 in the source the result is 0x21: open curve is cleared, follow is
    // set, the dirty bit stays, and constant velocity waits for its setter.
    kTo.m_usFlags = (uint16_t)((kTo.m_usFlags & ~COPIED_PATH_OPTIONS) | (kFrom.m_usFlags & COPIED_PATH_OPTIONS));
    kTo.m_iBankSense = kFrom.m_iBankSense;
    kTo.m_fBankAngleLimit = kFrom.m_fBankAngleLimit;
    kTo.m_fSmoothSpan = kFrom.m_fSmoothSpan;
    kTo.m_usAimAxis = kFrom.m_usAimAxis;
    kTo.m_fCurvatureBound = kFrom.m_fCurvatureBound;
    pkInterp->SetConstantVelocity(kFrom.Has(NiPathCurve::CONSTANT_VELOCITY));

    NiTransformController* pkController = TransformControllerOf(kTarget);
    if (!pkController || pkController->GetInterpolator())
    {
        RefPtr<NiTransformController> spNew = new NiTransformController;
        spNew->SetInterpolator(pkInterp, 0);
        spNew->SetTarget(&kTarget);
        CopyTimeControllerSettings(spNew, &kPath);
        // It takes the path controller's place in the chain.
        kTarget.RemoveController(spNew);
        // Links the new controller directly behind the old one, so that removing the old one
        // leaves it in the same place: A, path, B becomes A, path, new, B and then A, new, B.
        spNew->SetNext(kPath.GetNext());
        kPath.SetNext(spNew);
    }
    else
    {
        pkController->SetInterpolator(pkInterp, 0);
        CopyTimeControllerSettings(pkController, &kPath);
    }
    pkInterp->CollapseConstantKeys();
    kTarget.RemoveController(&kPath);
}

// Anything that is not an AV object ends the recursion here.
void ConvertObject(NiObject* pkObject)
{
    NiAVObject* pkAV = DynamicCast<NiAVObject>(pkObject);
    if (!pkAV)
        return;
    NiTimeControllerPtr spController = pkAV->GetControllers();
    while (spController)
    {
        // The next is taken first: the current one may leave the chain.
        NiTimeControllerPtr spNext = spController->GetNext();
        if (NiRollController* pkRoll = DynamicCast<NiRollController>(spController))
            ConvertRoll(*pkAV, *pkRoll);
        else if (NiLookAtController* pkLookAt = DynamicCast<NiLookAtController>(spController))
            ConvertLookAt(*pkAV, *pkLookAt);
        else if (NiPathController* pkPath = DynamicCast<NiPathController>(spController))
        {
            ConvertPath(*pkAV, *pkPath);
            // The new transform controller stands where the path controller
            // stood; the walk goes on after it.
        }
        spController = spNext;
    }
    if (NiNode* pkNode = DynamicCast<NiNode>(pkAV))
    {
        for (uint32_t i = 0; i < pkNode->GetChildCount(); i++)
            ConvertObject(pkNode->GetAt(i));
    }
}
} // namespace

void CopyTimeControllerSettings(NiTimeController* pkDest, const NiTimeController* pkSource)
{
    // Clears the copied bits in the destination before merging, so a bit that is off in the source
    // is switched off too.
    pkDest->SetFlags((uint16_t)((pkDest->GetFlags() & ~COPIED_FLAGS) | (pkSource->GetFlags() & COPIED_FLAGS)));
    pkDest->SetFrequency(pkSource->GetFrequency());
    pkDest->SetPhase(pkSource->GetPhase());
    pkDest->SetKeyTimes(pkSource->GetBeginKeyTime(), pkSource->GetEndKeyTime());
}

void ConvertOldAnimationControllers(NiSceneStream& kStream, NiObject* pkObject)
{
    // Files from this version on are left untouched.
    if (kStream.GetFileVersion() >= NI_INTERPOLATOR_LINK_VERSION || !pkObject)
        return;
    ConvertObject(pkObject);
}

namespace
{
// Installed with the animation classes, before any file loads.
const bool s_bConverterInstalled = [] {
    // The lambda runs while this translation unit's statics are initialised; the bool exists only
    // to give it a place to run.
    g_pfnOldAnimationConverter = &ConvertOldAnimationControllers;
    return true;
}();
} // namespace
