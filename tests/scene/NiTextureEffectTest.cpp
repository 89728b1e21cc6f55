/*
 * Checks the world projection and clipping plane that a texture effect derives from its transform,
 * then its streaming, comparison and cloning. In the first test the setters only prepare input,
 * and Update must run before the world values are read. Expected numbers are worked out by hand
 * from a turn, a scale and a translation picked so that the terms can be told apart. The streaming
 * test builds the effect's bytes field by field, so their order in TextureEffectBody has to match
 * what the loader reads.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureEffect.h"
#include "tests/scene/TestEffectRecords.h"

namespace
{
void ExpectMatrixNear(const Matrix3& kActual, const Matrix3& kExpected)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kActual.GetEntry(r, c), kExpected.GetEntry(r, c), 1e-6) << "entry " << r << c;
}

void ExpectPointNear(const Point3& kActual, const Point3& kExpected)
{
    EXPECT_NEAR(kActual.x, kExpected.x, 1e-5);
    EXPECT_NEAR(kActual.y, kExpected.y, 1e-5);
    EXPECT_NEAR(kActual.z, kExpected.z, 1e-5);
}
} // namespace

TEST_F(NiSceneClassTest, TextureEffectProjectionsFollowTheCoordinateMode)
{
    NiTextureEffectPtr spEffect = new NiTextureEffect;
    spEffect->SetTranslate(Point3(10, 0, 0));
    spEffect->SetScale(2.0f);
    spEffect->Update(0.0f);
    // The default projection divides by the scale: 1 / 2 = 0.5 on the diagonal, and the
    // translation is 0 - 0.5 * 10 = -5.
    ExpectMatrixNear(spEffect->GetWorldProjectionMatrix(), Matrix3::IDENTITY * 0.5f);
    EXPECT_EQ(spEffect->GetWorldProjectionTranslation(), Point3(-5, 0, 0));
    EXPECT_EQ(spEffect->GetRevisionID(), 2u);

    // Sphere maps ignore scale and position.
    spEffect->SetTextureCoordGen(NiTextureEffect::SPHERE_MAP);
    spEffect->Update(0.0f);
    // The rows give u = 0.5 * z + 0.5 and v = -0.5 * y + 0.5, which map components in [-1, 1] to
    // [0, 1]. For y = 1 and z = 1 the result is (1, 0).
    ExpectMatrixNear(spEffect->GetWorldProjectionMatrix(),
                     Matrix3(Point3(0, 0, 0.5f), Point3(0, -0.5f, 0), Point3(0, 0, 0)));
    EXPECT_EQ(spEffect->GetWorldProjectionTranslation(), Point3(0.5f, 0.5f, 0));
    EXPECT_EQ(spEffect->GetRevisionID(), 3u);

    // A turned effect, worked by hand: R about z by 90 degrees has rows
    // (0, 1, 0), (-1, 0, 0), (0, 0, 1); M = diag(1, 2, 3); T = (10, 0, 0), s = 2.
    Matrix3 kTurn(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1));
    spEffect->SetRotate(kTurn);
    spEffect->SetModelProjectionMatrix(Matrix3(Point3(1, 0, 0), Point3(0, 2, 0), Point3(0, 0, 3)));
    spEffect->SetModelProjectionTranslation(Point3(1, 1, 1));
    spEffect->SetTextureCoordGen(NiTextureEffect::WORLD_PERSPECTIVE);
    spEffect->Update(0.0f);
    // M R^T = rows (0, -1, 0), (2, 0, 0), (0, 0, 3); halved; translate = (1,1,1) - that x T.
    ExpectMatrixNear(spEffect->GetWorldProjectionMatrix(),
                     Matrix3(Point3(0, -0.5f, 0), Point3(1, 0, 0), Point3(0, 0, 1.5f)));
    // The matrix times T = (10, 0, 0) is (0, 10, 0), and (1, 1, 1) minus that is (1, -9, 1).
    ExpectPointNear(spEffect->GetWorldProjectionTranslation(), Point3(1, -9, 1));
    spEffect->SetTextureCoordGen(NiTextureEffect::DIFFUSE_CUBE_MAP);
    spEffect->Update(0.0f);
    // The cube map mode keeps the rotation but drops the scale and both translations, so the
    // second row holds 2 where the perspective mode gave 1.
    ExpectMatrixNear(spEffect->GetWorldProjectionMatrix(),
                     Matrix3(Point3(0, -1, 0), Point3(2, 0, 0), Point3(0, 0, 3)));
    EXPECT_EQ(spEffect->GetWorldProjectionTranslation(), Point3(0, 0, 0));

    // World plane: normal R n, constant n'.T + k s, whatever the enable flag.
    spEffect->SetModelClippingPlane(Plane(Point3(1, 0, 0), 1.5f));
    spEffect->Update(0.0f);
    // R times (1, 0, 0) is the first column of R, (0, -1, 0). Its dot product with T is 0, so the
    // constant is just 1.5 * 2 = 3.
    ExpectPointNear(spEffect->GetWorldClippingPlane().m_kNormal, Point3(0, -1, 0));
    EXPECT_NEAR(spEffect->GetWorldClippingPlane().m_fConstant, 3.0f, 1e-6);
    // The case above has no position term, so this one supplies it: the default plane with normal
    // (1, 0, 0) and constant 0, moved by 3 along x, gets the constant 3.
    NiTextureEffectPtr spPlain = new NiTextureEffect;
    spPlain->SetTranslate(Point3(3, 0, 0));
    spPlain->Update(0.0f);
    EXPECT_EQ(spPlain->GetWorldClippingPlane(), Plane(Point3(1, 0, 0), 3.0f));
}

namespace
{
NiSceneWriter TextureEffectBody(uint32_t v, int32_t iTexture)
{
    NiSceneWriter w(v);
    WriteEffectPart(w, AVPart());
    // Nine matrix entries row by row, then the three of the model translation. Being all
    // different, they expose a transposed or shifted read: entry (1, 0) must be 4.
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 0.5f, 0.25f, 0.125f})
        w.F32(f);
    // In order: filter, clamp, texture type and coordinate mode.
    for (uint32_t ui : {2u, 5u, 1u, 3u})
        w.U32(ui);
    // The texture is stored as a link; -1 means the effect has none, so the stream needs no second
    // record.
    w.U32(static_cast<uint32_t>(iTexture));
    w.U8(1);
    for (float f : {0.0f, 1.0f, 0.0f, -2.0f})
        w.F32(f);
    // Stored as the 16-bit pattern of -3, so the loader must read it back as signed.
    w.U16(static_cast<uint16_t>(-3));
    w.U16(12);
    if (v < NiStreamVersion(4, 1, 0, 16))
        w.U16(0xBEEF);
    return w;
}
} // namespace

TEST_F(NiSceneClassTest, TextureEffectsLoadBeforeAndAfterTheSkippedWordAndCompareWithoutTheTexture)
{
    // Makes sure the two test versions really lie on either side of the change: the older body is
    // longer by exactly that 16-bit word.
    EXPECT_EQ(TextureEffectBody(NiStreamVersion(4, 1, 0, 15), -1).GetBytes().size(),
              TextureEffectBody(NiStreamVersion(4, 1, 0, 16), -1).GetBytes().size() + 2);
    for (uint32_t v : {NiStreamVersion(4, 1, 0, 15), NiStreamVersion(4, 1, 0, 16), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(v));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(v, {RawRecord("NiTextureEffect", TextureEffectBody(v, -1))})));
        NiTextureEffect* pkEffect = DynamicCast<NiTextureEffect>(kStream.GetObjectAt(0));
        ASSERT_NE(pkEffect, nullptr);
        EXPECT_EQ(pkEffect->GetModelProjectionMatrix().GetEntry(1, 0), 4.0f);
        EXPECT_EQ(pkEffect->GetModelProjectionTranslation(), Point3(0.5f, 0.25f, 0.125f));
        EXPECT_EQ(pkEffect->GetTextureFilter(), 2u);
        EXPECT_EQ(pkEffect->GetTextureClamp(), 5u);
        EXPECT_EQ(pkEffect->GetTextureType(), (uint32_t)NiTextureEffect::PROJECTED_SHADOW);
        EXPECT_EQ(pkEffect->GetTextureCoordGen(), (uint32_t)NiTextureEffect::SPECULAR_CUBE_MAP);
        EXPECT_TRUE(pkEffect->GetClippingPlaneEnable());
        EXPECT_EQ(pkEffect->GetModelClippingPlane(), Plane(Point3(0, 1, 0), -2.0f));
        EXPECT_EQ(pkEffect->GetL(), -3);
        EXPECT_EQ(pkEffect->GetK(), 12);
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkEffect));

        // The texture is not compared; the clone holds the same one.
        pkEffect->SetEffectTexture(static_cast<NiTexture*>(NiSourceTexture::CreateForStream()));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkEffect));
        const CloneNameMode eOld = CloneNameCopyMode;
        // The copy mode is global, so the old value is put back as soon as the clone is made.
        CloneNameCopyMode = NAME_COPY_EXACT;
        NiTextureEffectPtr spClone = static_cast<NiTextureEffect*>(pkEffect->Clone());
        CloneNameCopyMode = eOld;
        EXPECT_TRUE(spClone->IsEqual(pkEffect));
        EXPECT_EQ(spClone->GetEffectTexture(), pkEffect->GetEffectTexture());
        // The clone gets an index of its own, higher than the original's, yet compares equal, so
        // the index takes no part in IsEqual.
        EXPECT_GT(spClone->GetIndex(), pkEffect->GetIndex());
        // K was 12 in both objects; changing it in the original alone must break the equality.
        pkEffect->SetK(13);
        EXPECT_FALSE(spClone->IsEqual(pkEffect));
    }
}
