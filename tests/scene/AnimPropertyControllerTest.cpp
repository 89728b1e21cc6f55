/*
 * Checks controllers that write an interpolated value into a property, a light, a shape's culling
 * flag, a texture transform or named extra data. Most tests give a controller an interpolator
 * holding one fixed value, attach it to a target, update once and read the target back; the setup
 * order is interpolator, target, key times, update. The selector, map slot, name or index held by
 * the controller decides which part of the target is written, and a choice that matches nothing
 * leaves the values as they were. The last two tests take controllers through a scene stream, one
 * from an old file layout and both through the current one.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiColorExtraDataController.h"
#include "engine/scene/animation/NiColorInterpolator.h"
#include "engine/scene/animation/NiFloatExtraDataController.h"
#include "engine/scene/animation/NiFloatsExtraDataController.h"
#include "engine/scene/animation/NiLightColorController.h"
#include "engine/scene/animation/NiMaterialColorController.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiTextureTransformController.h"
#include "engine/scene/animation/NiVisController.h"
#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
class AnimPropertyController : public AnimLibraryTest
{
};

// TValue is deduced from the argument, so callers pass the type they mean, such as uint8_t(0) for
// a bool pose rather than a plain 0.
template <class TInterp, class TValue> RefPtr<TInterp> Pose(const TValue& kValue)
{
    RefPtr<TInterp> sp = new TInterp;
    sp->SetPoseValue(kValue);
    return sp;
}

// Sets the controller on the target, updates once and detaches it.
template <class TController> void UpdateOnce(TController& kController, NiObjectNET* pkTarget, float fTime = 0.5f)
{
    // The key times are set by hand to 0 to 1 so that the default time 0.5 lies inside the range.
    // Detaching at the end means the checks read what the one update left in the target, and the
    // controller can be given a target again.
    kController.SetTarget(pkTarget);
    kController.SetKeyTimes(0.0f, 1.0f);
    kController.Update(fTime);
    kController.SetTarget(nullptr);
}
} // namespace

TEST_F(AnimPropertyController, MaterialColoursAreClampedAndOnlyTheChosenOneIsWritten)
{
    const Color kGrey(0.5f, 0.5f, 0.5f);
    // The pose (1.5, -0.2, 0.3) with each component limited to 0 to 1.
    const Color kClamped(1.0f, 0.0f, 0.3f);
    struct Row
    {
        uint16_t m_usSelector;
        const char* m_pcKey;
        int m_iWritten;   // 0 ambient, 1 diffuse, 2 specular, 3 emissive, -1 none
    };
    // Selectors 4 and 7 name no colour and are not folded onto one, while 9 acts as 1: of that
    // value just the low three bits count.
    const Row aRows[] = {{0, "AMB", 0},        {1, "DIFF", 1},       {2, "SPEC", 2},     {3, "SELF_ILLUM", 3},
                         {4, nullptr, -1},     {7, nullptr, -1},     {8 + 1, "DIFF", 1}};
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_usSelector);
        RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
        RefPtr<NiMaterialColorController> spController = new NiMaterialColorController;
        spController->SetTargetColor(r.m_usSelector);
        spController->SetInterpolator(Pose<NiPoint3Interpolator>(Point3(1.5f, -0.2f, 0.3f)), 0);
        // Read after the controller is set up and before the target is attached, so the difference
        // below covers attaching, the update and detaching.
        const uint32_t uiRevision = spMaterial->GetRevisionID();
        UpdateOnce(*spController, spMaterial);
        // The colours a fresh material starts with. Each colour other than the chosen one has to
        // keep this value.
        const Color akBefore[4] = {kGrey, kGrey, Color(), Color()};
        const Color akAfter[4] = {spMaterial->GetAmbientColor(), spMaterial->GetDiffuseColor(),
                                  spMaterial->GetSpecularColor(), spMaterial->GetEmittance()};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(akAfter[i], i == r.m_iWritten ? kClamped : akBefore[i]) << "colour " << i;
        // One written colour raises the revision by exactly one; with no colour chosen the
        // material is not marked as changed.
        EXPECT_EQ(spMaterial->GetRevisionID(), uiRevision + (r.m_iWritten >= 0 ? 1u : 0u));
        if (r.m_pcKey)
            EXPECT_STREQ(spController->GetControllerKey(), r.m_pcKey);
        else
            EXPECT_EQ(spController->GetControllerKey(), nullptr);
        // The current value: the chosen colour, black when none is chosen.
        spController->SetTarget(spMaterial);
        // Starts from a value no colour here has, so a read that wrote nothing would show.
        Point3 kValue(9.0f, 9.0f, 9.0f);
        spController->GetTargetPoint3Value(kValue);
        EXPECT_EQ(kValue, r.m_iWritten >= 0 ? Point3(1.0f, 0.0f, 0.3f) : Point3());
        spController->SetTarget(nullptr);
    }
}

TEST_F(AnimPropertyController, ALightColourGoesToAmbientAloneOrToDiffuseAndSpecular)
{
    const Color kClamped(1.0f, 0.0f, 0.3f);
    const Color kBlack(0.0f, 0.0f, 0.0f);
    for (uint16_t usSelector : {0, 1})
    {
        SCOPED_TRACE(usSelector);
        RefPtr<NiPointLight> spLight = new NiPointLight;
        RefPtr<NiLightColorController> spController = new NiLightColorController;
        spController->SetTargetColor(usSelector);
        spController->SetInterpolator(Pose<NiPoint3Interpolator>(Point3(1.5f, -0.2f, 0.3f)), 0);
        const uint32_t uiRevision = spLight->GetRevisionID();
        UpdateOnce(*spController, spLight);
        // Selector 1 means ambient here, whereas for the material controller above 0 is ambient
        // and 1 diffuse.
        const bool bAmbient = usSelector == 1;
        EXPECT_EQ(spLight->GetAmbientColor(), bAmbient ? kClamped : kBlack);
        EXPECT_EQ(spLight->GetDiffuseColor(), bAmbient ? kBlack : kClamped);
        EXPECT_EQ(spLight->GetSpecularColor(), bAmbient ? kBlack : kClamped);
        // The revision rises by three for both selectors, although ambient alone shows one changed
        // colour. The count therefore does not tell how many colours differ.
        EXPECT_EQ(spLight->GetRevisionID(), uiRevision + 3);
        EXPECT_STREQ(spController->GetControllerKey(), bAmbient ? "Ambient" : "Diffuse");
        spController->SetTarget(spLight);
        Point3 kValue;
        spController->GetTargetPoint3Value(kValue);
        // Reading back gives the clamped colour from the light, not the raw pose.
        EXPECT_EQ(kValue, Point3(1.0f, 0.0f, 0.3f));
        spController->SetTarget(nullptr);
        // Without a light the value is left as it was.
        Point3 kUntouched(5.0f, 5.0f, 5.0f);
        spController->GetTargetPoint3Value(kUntouched);
        EXPECT_EQ(kUntouched, Point3(5.0f, 5.0f, 5.0f));
    }
}

TEST_F(AnimPropertyController, TheVisibilityControllerDrivesTheAppCulledFlag)
{
    RefPtr<TestShape> spShape = new TestShape;
    RefPtr<NiVisController> spController = new NiVisController;
    // The pose says visible or not while the flag says culled, so the value is inverted: 0 sets
    // the flag and 1 clears it.
    spController->SetInterpolator(Pose<NiBoolInterpolator>(uint8_t(0)), 0);
    UpdateOnce(*spController, spShape);
    EXPECT_TRUE(spShape->GetAppCulled());
    spController->SetInterpolator(Pose<NiBoolInterpolator>(uint8_t(1)), 0);
    UpdateOnce(*spController, spShape, 0.75f);
    EXPECT_FALSE(spShape->GetAppCulled());
    // The invalid bool gives no value: the flag stays.
    spShape->SetAppCulled(true);
    // The flag is set by hand first because the update before left it clear; a controller that
    // took the invalid value for visible would clear it again.
    spController->SetInterpolator(Pose<NiBoolInterpolator>(INVALID_BOOL), 0);
    UpdateOnce(*spController, spShape, 0.25f);
    EXPECT_TRUE(spShape->GetAppCulled());
}

TEST_F(AnimPropertyController, ATextureTransformIsMadeWhenTheMapHasNoneAndOneComponentIsWritten)
{
    struct Row
    {
        uint32_t m_ePart;
        Point2 m_kTranslate;
        float m_fRotate;
        Point2 m_kScale;
    };
    // The pose 0.75 shows up in exactly one component and the others keep the neutral values, 0
    // for translation and rotation and 1 for scale. Part 7 matches no component, yet the transform
    // is still made, with neutral values throughout.
    const Row aRows[] = {
        {NiTextureTransformController::TT_TRANSLATE_U, Point2(0.75f, 0.0f), 0.0f, Point2(1.0f, 1.0f)},
        {NiTextureTransformController::TT_TRANSLATE_V, Point2(0.0f, 0.75f), 0.0f, Point2(1.0f, 1.0f)},
        {NiTextureTransformController::TT_ROTATE, Point2(0.0f, 0.0f), 0.75f, Point2(1.0f, 1.0f)},
        {NiTextureTransformController::TT_SCALE_U, Point2(0.0f, 0.0f), 0.0f, Point2(0.75f, 1.0f)},
        {NiTextureTransformController::TT_SCALE_V, Point2(0.0f, 0.0f), 0.0f, Point2(1.0f, 0.75f)},
        {7, Point2(0.0f, 0.0f), 0.0f, Point2(1.0f, 1.0f)},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_ePart);
        RefPtr<NiTexturingProperty> spProperty = new NiTexturingProperty;
        // Setting even a null base texture gives the property a base map, which the controller
        // needs as the place for its transform.
        spProperty->SetBaseTexture(nullptr);
        RefPtr<NiTextureTransformController> spController = new NiTextureTransformController;
        // No map is chosen here, so the result below also shows that a new controller works on the
        // base map.
        spController->SetTransformPart(r.m_ePart);
        spController->SetInterpolator(Pose<NiFloatInterpolator>(0.75f), 0);
        UpdateOnce(*spController, spProperty);
        const TextureTransform* pkTransform = spProperty->GetBaseMap()->GetTextureTransform();
        // The property started without a transform, so the update must have made this one; the
        // checks after it read through the pointer.
        ASSERT_TRUE(pkTransform);
        EXPECT_EQ(pkTransform->GetCenter(), Point2(0.5f, 0.5f));
        EXPECT_EQ(pkTransform->GetTranslate(), r.m_kTranslate);
        EXPECT_EQ(pkTransform->GetRotate(), r.m_fRotate);
        EXPECT_EQ(pkTransform->GetScale(), r.m_kScale);
    }
}

TEST_F(AnimPropertyController, ATextureTransformControllerFollowsItsMapSlot)
{
    RefPtr<NiTexturingProperty> spProperty = new NiTexturingProperty;
    RefPtr<NiTextureTransformController> spController = new NiTextureTransformController;
    spController->SetMap(true, 0);
    spController->SetTransformPart(NiTextureTransformController::TT_ROTATE);
    // The key is put together from the shader-map flag, the map index and the name of the part.
    EXPECT_STREQ(spController->GetControllerKey(), "1-0-TT_ROTATE");
    spController->SetInterpolator(Pose<NiFloatInterpolator>(0.5f), 0);
    spController->SetTarget(spProperty);
    spController->SetKeyTimes(0.0f, 1.0f);

    // No shader map yet: nothing is written, the next update tries again.
    spController->Update(0.25f);
    // The cache counts as current even when it has found no map: an absent map matches an absent
    // map. The missing map must not stop later updates from looking again.
    EXPECT_TRUE(spController->IsMapCacheCurrent());
    float fValue = 9.0f;
    spController->GetTargetFloatValue(fValue);
    // With no map there is nothing to read, so the caller's value is left alone.
    EXPECT_EQ(fValue, 9.0f);
    spProperty->SetShaderMap(0, new NiTexturingProperty::ShaderMap(nullptr, 0, 3, 1, 0));
    // The map added after the first update is picked up here, and its transform is made on the
    // way.
    spController->Update(0.5f);
    ASSERT_TRUE(spProperty->GetShaderMap(0)->GetTextureTransform());
    EXPECT_EQ(spProperty->GetShaderMap(0)->GetTextureTransform()->GetRotate(), 0.5f);

    // A replaced map is no longer the cached one: the new map is written.
    spProperty->SetShaderMap(0, new NiTexturingProperty::ShaderMap(nullptr, 0, 3, 1, 0));
    // The cache is compared with the map now in the slot, so replacing the map is noticed without
    // any call on the controller.
    EXPECT_FALSE(spController->IsMapCacheCurrent());
    spController->GetTargetFloatValue(fValue);
    // The read goes to the new map, not to the replaced one, whose rotation was 0.5.
    EXPECT_EQ(fValue, 0.0f);   // a map without a transform
    spController->Update(0.75f);
    ASSERT_TRUE(spProperty->GetShaderMap(0)->GetTextureTransform());
    // The second map gets a transform of its own, and the same pose is written into it.
    EXPECT_EQ(spProperty->GetShaderMap(0)->GetTextureTransform()->GetRotate(), 0.5f);
    spController->SetTarget(nullptr);
}

TEST_F(AnimPropertyController, ExtraDataControllersWriteTheNamedDataOfTheirTarget)
{
    RefPtr<TestShape> spShape = new TestShape;
    spShape->AddExtraDataNamed(CQSID("glow"), new NiFloatExtraData(1.0f));
    spShape->AddExtraDataNamed(CQSID("tint"), new NiColorExtraData(0.0f, 0.0f, 0.0f, 1.0f));
    const float afValues[3] = {1.0f, 2.0f, 3.0f};
    spShape->AddExtraDataNamed(CQSID("weights"), new NiFloatsExtraData(3, afValues));
    // These pointers are fetched by name once and read after each update, so the checks see
    // whether the controller wrote into the very objects the shape holds.
    auto* pkGlow = static_cast<NiFloatExtraData*>(spShape->GetExtraData(CQSID("glow")));
    auto* pkTint = static_cast<NiColorExtraData*>(spShape->GetExtraData(CQSID("tint")));
    auto* pkWeights = static_cast<NiFloatsExtraData*>(spShape->GetExtraData(CQSID("weights")));

    RefPtr<NiFloatExtraDataController> spFloat = new NiFloatExtraDataController(CQSID("glow"));
    spFloat->SetInterpolator(Pose<NiFloatInterpolator>(0.25f), 0);
    // The type check looks up the named data on the object passed in, so it works before a target
    // is set.
    EXPECT_TRUE(spFloat->InterpTargetIsCorrectType(spShape));
    UpdateOnce(*spFloat, spShape);
    EXPECT_EQ(pkGlow->GetValue(), 0.25f);
    EXPECT_STREQ(spFloat->GetControllerKey(), "glow");

    RefPtr<NiColorExtraDataController> spColor = new NiColorExtraDataController(CQSID("tint"));
    spColor->SetInterpolator(Pose<NiColorInterpolator>(ColorA(0.1f, 0.2f, 0.3f, 0.4f)), 0);
    UpdateOnce(*spColor, spShape);
    EXPECT_EQ(pkTint->GetColor(), ColorA(0.1f, 0.2f, 0.3f, 0.4f));

    // Floats: -1 (the default) never writes and poses at 0; index 1 writes.
    RefPtr<NiFloatsExtraDataController> spNone = new NiFloatsExtraDataController(CQSID("weights"), -1);
    spNone->SetInterpolator(Pose<NiFloatInterpolator>(9.0f), 0);
    UpdateOnce(*spNone, spShape);
    EXPECT_EQ(pkWeights->GetArray()[0], 1.0f);
    EXPECT_EQ(pkWeights->GetArray()[2], 3.0f);
    spNone->SetTarget(spShape);
    // The pose is taken from the current target, which is why the target is attached again after
    // UpdateOnce has detached it. With index -1 there is no element to read, and the pose is 0.
    RefPtr<NiInterpolator> spPose = spNone->CreatePoseInterpolator(0);
    EXPECT_EQ(static_cast<NiFloatInterpolator*>(spPose.Get())->GetValue(), 0.0f);
    spNone->SetTarget(nullptr);
    RefPtr<NiFloatsExtraDataController> spOne = new NiFloatsExtraDataController(CQSID("weights"), 1);
    spOne->SetInterpolator(Pose<NiFloatInterpolator>(9.0f), 0);
    UpdateOnce(*spOne, spShape);
    EXPECT_EQ(pkWeights->GetArray()[1], 9.0f);
    // The index is part of the key, which keeps controllers of different elements of one array
    // apart.
    EXPECT_STREQ(spOne->GetControllerKey(), "weights[1]");

    // A target without the named data: nothing to write, no target class.
    RefPtr<TestShape> spBare = new TestShape;
    // The same controller accepted the shape that has "glow"; the answer depends on the data
    // found, not on the class of the target.
    EXPECT_FALSE(spFloat->InterpTargetIsCorrectType(spBare));
    spFloat->SetTarget(spBare);
    EXPECT_EQ(spFloat->GetTargetData(), nullptr);
    spFloat->SetTarget(nullptr);

    // Null names compare equal; a null name has no key.
    RefPtr<NiFloatsExtraDataController> spNullA = new NiFloatsExtraDataController;
    RefPtr<NiFloatsExtraDataController> spNullB = new NiFloatsExtraDataController;
    EXPECT_TRUE(spNullA->IsEqual(spNullB));
    EXPECT_EQ(spNullA->GetControllerKey(), nullptr);
    // A null name equals another null name but not a real one.
    EXPECT_FALSE(spNullA->IsEqual(spOne));
}

TEST_F(AnimPropertyController, AnOldMaterialColourControllerTakesItsSelectorFromTheFlagWord)
{
    // Material (0), colour controller (1) whose flag word carries selector 2
    // above the old bit layout, its position data (2).
    const uint32_t v = V10_0_1_0;
    NiSceneWriter kController(v);
    // The word is 0x0C | 0x20 = 0x2C. Loading has to split it: 2 from bit 4 upwards becomes the
    // selector, and 0x0C is left as the flags. The -1 stands for no next controller and the 0
    // links back to the material.
    WriteControllerPart(kController, -1, 0x0C | (2 << 4), 0);
    // The link to record 2, the position data that holds the colour keys.
    kController.U32(2);
    NiSceneWriter kData(v);
    // One linear key at time 0 with the value (0.25, 0.5, 0.75), which lies within 0 to 1 so that
    // clamping does not alter it.
    kData.U32(1);
    kData.U32(KEYKIND_LINEAR);
    kData.F32(0.0f);
    kData.F32(0.25f);
    kData.F32(0.5f);
    kData.F32(0.75f);
    // Links are record positions, so the order of this list has to match the numbers written
    // above: material 0, controller 1, data 2.
    const std::vector<uint8_t> kFile = SceneFile(
        v, {MaterialRecord(v, 1), RawRecord("NiMaterialColorController", kController), RawRecord("NiPosData", kData)});
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
    NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(kStream.GetObjectAt(0));
    ASSERT_TRUE(pkMaterial);
    NiMaterialColorController* pkController = DynamicCast<NiMaterialColorController>(pkMaterial->GetControllers());
    ASSERT_TRUE(pkController);
    EXPECT_EQ(pkController->GetTargetColor(), NiMaterialColorController::SPEC);
    EXPECT_EQ(pkController->GetFlags(), 0x0C);
    // No target is set by hand, since loading has linked the controller to its material. The one
    // key's value also holds at the later time 0.5.
    pkController->Update(0.5f);
    EXPECT_EQ(pkMaterial->GetSpecularColor(), Color(0.25f, 0.5f, 0.75f));

    // The current form stores the selector as a field of its own.
    const std::vector<uint8_t> kSaved = SaveBytes(kStream);
    NiSceneStream kReload;
    ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size()));
    NiMaterialColorController* pkLoaded =
        DynamicCast<NiMaterialColorController>(DynamicCast<NiObjectNET>(kReload.GetObjectAt(0))->GetControllers());
    ASSERT_TRUE(pkLoaded);
    EXPECT_EQ(pkLoaded->GetTargetColor(), NiMaterialColorController::SPEC);
    // The equality is between a controller converted from the old layout and one read from the
    // current layout.
    EXPECT_TRUE(pkLoaded->IsEqual(pkController));
}

TEST_F(AnimPropertyController, PropertyAndExtraDataControllersSaveAndLoadBackEqual)
{
    RefPtr<TestShape> spShape = new TestShape;
    spShape->SetName("shape");
    const float afValues[2] = {1.0f, 2.0f};
    spShape->AddExtraDataNamed(CQSID("weights"), new NiFloatsExtraData(2, afValues));
    RefPtr<NiFloatsExtraDataController> spFloats = new NiFloatsExtraDataController(CQSID("weights"), 1);
    spFloats->SetInterpolator(Pose<NiFloatInterpolator>(5.0f), 0);
    // Setting the target puts the controller into the shape's controller list, from which the
    // reloaded one is fetched below.
    spFloats->SetTarget(spShape);
    RefPtr<NiTexturingProperty> spProperty = new NiTexturingProperty;
    spProperty->SetBaseTexture(nullptr);
    RefPtr<NiTextureTransformController> spTransform = new NiTextureTransformController;
    spTransform->SetMap(false, 0);
    spTransform->SetTransformPart(NiTextureTransformController::TT_SCALE_V);
    spTransform->SetInterpolator(Pose<NiFloatInterpolator>(2.0f), 0);
    spTransform->SetTarget(spProperty);
    // Attaching the property brings it and its controller into the save, as the shape is the one
    // top object inserted.
    spShape->AttachProperty(spProperty);

    // Comes before the load, which has to create a TestShape from the stream.
    RegisterTestAVClasses();
    NiSceneStream kStream;
    kStream.InsertTopObject(spShape);
    const std::vector<uint8_t> kSaved = SaveBytes(kStream);
    NiSceneStream kReload;
    ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size())) << kReload.GetErrorText();
    TestShape* pkShape = DynamicCast<TestShape>(kReload.GetObjectAt(0));
    ASSERT_TRUE(pkShape);
    EXPECT_TRUE(pkShape->IsEqual(spShape));
    NiFloatsExtraDataController* pkFloats = DynamicCast<NiFloatsExtraDataController>(pkShape->GetControllers());
    ASSERT_TRUE(pkFloats);
    // Linked anew: the loaded controller found the loaded extra data.
    EXPECT_EQ(pkFloats->GetTargetData(), pkShape->GetExtraData(CQSID("weights")));
    // The reloaded controller is driven without setting a target again, so the write below depends
    // on the links made by the load.
    pkFloats->SetKeyTimes(0.0f, 1.0f);
    pkFloats->Update(0.5f);
    // The saved array held 2 at index 1, so finding 5 shows that both the pose and the index
    // survived the round trip.
    EXPECT_EQ(static_cast<NiFloatsExtraData*>(pkFloats->GetTargetData())->GetArray()[1], 5.0f);
    spFloats->SetTarget(nullptr);
    spTransform->SetTarget(nullptr);
}
