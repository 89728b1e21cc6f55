/*
 * Exercises the conversion of engine materials to device materials and the caching of the results.
 * Each converted copy sits in a block attached to its material, stamped with the revision it was
 * made from, while the tracker remembers which block is current. The first tests call a local
 * tracker directly. The later ones go through the fixture's device state, which has a tracker of
 * its own, and drop the state or the material in different orders to show who frees a block.
 */
#include "engine/renderer/NiDX9MaterialTracker.h"

#include <gtest/gtest.h>

#include "engine/scene/NiMaterialProperty.h"
#include "tests/renderer/DeviceStateFixture.h"

namespace
{
using Block = NiDX9MaterialTracker::MaterialBlock;

// Compares exactly, without a tolerance, because conversion has to copy each component unchanged
// and not compute it.
void ExpectColor(const GpuColorValue& kValue, float fR, float fG, float fB, float fA)
{
    EXPECT_EQ(kValue.r, fR);
    EXPECT_EQ(kValue.g, fG);
    EXPECT_EQ(kValue.b, fB);
    EXPECT_EQ(kValue.a, fA);
}

TEST(NiDX9MaterialTracker, ConversionGivesEveryColourTheMaterialAlphaAndShineAsPower)
{
    RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
    spMaterial->SetAmbientColor(Color(0.1f, 0.2f, 0.3f));
    spMaterial->SetDiffuseColor(Color(0.4f, 0.5f, 0.6f));
    spMaterial->SetSpecularColor(Color(0.7f, 0.8f, 0.9f));
    spMaterial->SetEmittance(Color(1.0f, 0.0f, 0.25f));
    spMaterial->SetShineness(12.5f);
    spMaterial->SetAlpha(0.75f);
    GpuMaterial kOut;
    NiDX9MaterialTracker::ConvertMaterial(*spMaterial, kOut);
    ExpectColor(kOut.Diffuse, 0.4f, 0.5f, 0.6f, 0.75f);
    ExpectColor(kOut.Ambient, 0.1f, 0.2f, 0.3f, 0.75f);
    ExpectColor(kOut.Specular, 0.7f, 0.8f, 0.9f, 0.75f);
    ExpectColor(kOut.Emissive, 1.0f, 0.0f, 0.25f, 0.75f);
    EXPECT_EQ(kOut.Power, 12.5f);
}

TEST(NiDX9MaterialTracker, ReportsAChangeOnConversionOrANewCurrentBlockOnly)
{
    NiDX9MaterialTracker kTracker;
    RefPtr<NiMaterialProperty> spA = new NiMaterialProperty;
    RefPtr<NiMaterialProperty> spB = new NiMaterialProperty;

    // First use: a block is made, converted and made current.
    EXPECT_TRUE(kTracker.TrackMaterial(*spA));
    Block* pBlockA = NiDX9MaterialTracker::GetBlock(*spA);
    ASSERT_NE(pBlockA, nullptr);
    EXPECT_EQ(kTracker.GetCurrentBlock(), pBlockA);
    EXPECT_EQ(pBlockA->m_uiRevision, spA->GetRevisionID());
    EXPECT_FALSE(kTracker.TrackMaterial(*spA));

    // A revision change reconverts into the same block.
    spA->SetDiffuseColor(Color(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(kTracker.TrackMaterial(*spA));
    EXPECT_EQ(NiDX9MaterialTracker::GetBlock(*spA), pBlockA);
    EXPECT_EQ(pBlockA->m_kMaterial.Diffuse.g, 1.0f);
    EXPECT_EQ(pBlockA->m_uiRevision, spA->GetRevisionID());

    // Switching materials changes the current block; switching back reports a
    // change without a conversion.
    EXPECT_TRUE(kTracker.TrackMaterial(*spB));
    // This writes into the block behind the material's back, so the revision still matches. A
    // conversion would overwrite the -1 with the material's shineness, so finding it intact after
    // the next call proves the cached block was reused.
    pBlockA->m_kMaterial.Power = -1.0f;
    EXPECT_TRUE(kTracker.TrackMaterial(*spA));
    EXPECT_EQ(pBlockA->m_kMaterial.Power, -1.0f);

    // Forgetting the current block makes the same material a change again.
    kTracker.ForgetCurrent();
    EXPECT_TRUE(kTracker.TrackMaterial(*spA));

    kTracker.ReleaseBlock(spA);
    EXPECT_EQ(NiDX9MaterialTracker::GetBlock(*spA), nullptr);
    EXPECT_EQ(kTracker.GetCurrentBlock(), nullptr);
    // Releasing a block that is not current leaves the current one.
    EXPECT_TRUE(kTracker.TrackMaterial(*spA));
    // The block of spB dates from the switch above and is still attached although spA's is
    // current.
    kTracker.ReleaseBlock(spB);
    EXPECT_EQ(kTracker.GetCurrentBlock(), NiDX9MaterialTracker::GetBlock(*spA));
    kTracker.ReleaseBlock(nullptr);
    kTracker.ReleaseBlock(spA);
}

TEST_F(DeviceStateTest, DestroyingAMaterialReleasesItsBlockThroughTheState)
{
    RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
    S().ApplyMaterial(*spMaterial);
    EXPECT_EQ(S().GetMaterialTracker().GetCurrentBlock(), NiDX9MaterialTracker::GetBlock(*spMaterial));
    // Drops the only reference, so the material is destroyed here. The tracker's current pointer
    // has to be cleared with it, or it would be left pointing at a freed block.
    spMaterial = nullptr;
    EXPECT_EQ(S().GetMaterialTracker().GetCurrentBlock(), nullptr);

    // ReleaseMaterialBlock ignores null and materials without a block.
    RefPtr<NiMaterialProperty> spOther = new NiMaterialProperty;
    S().ReleaseMaterialBlock(nullptr);
    S().ReleaseMaterialBlock(spOther);
    S().ApplyMaterial(*spOther);
    S().ReleaseMaterialBlock(spOther);
    EXPECT_EQ(NiDX9MaterialTracker::GetBlock(*spOther), nullptr);
    EXPECT_EQ(S().GetMaterialTracker().GetCurrentBlock(), nullptr);

    // A block that outlives the state is still freed with its material.
    S().ApplyMaterial(*spOther);
    m_spState = nullptr;
    spOther = nullptr;
}

TEST_F(DeviceStateTest, TheStateFreesTheDefaultMaterialsBlockWhenItGoes)
{
    // The test does not own this material, and it is still there after the state has gone, so
    // destroying the material cannot be what frees the block. The state has to detach it itself,
    // as the last check shows.
    auto* pDefault = static_cast<NiMaterialProperty*>(NiProperty::GetDefault(NiProperty::MATERIAL));
    ASSERT_NE(pDefault, nullptr);
    S().InitializeDefaults();
    EXPECT_NE(NiDX9MaterialTracker::GetBlock(*pDefault), nullptr);
    EXPECT_EQ(S().GetMaterialTracker().GetCurrentBlock(), NiDX9MaterialTracker::GetBlock(*pDefault));
    EXPECT_TRUE(S().GetMaterialChanged());
    m_spState = nullptr;
    EXPECT_EQ(NiDX9MaterialTracker::GetBlock(*pDefault), nullptr);
}
}
