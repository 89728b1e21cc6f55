#include "tests/Game/Actors/AmbientFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Src/Common/World/MapObject.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/particle/NiParticle.h"

bool DamageProbe::TakeDamage(TDamageInfo* pDamage)
{
    // The third field is true when the damage has no attacker, the fourth when it carries
    // parameters.
    m_Hits.push_back(Hit{FixpToDouble(pDamage->m_fAmount), pDamage->m_kKind.GetText().GetText(),
                         pDamage->GetAttacker() == nullptr, pDamage->GetParams() != nullptr});
    return true;
}

QCLASS_REGISTER(DamageProbe, Actor)

AmbientServices::~AmbientServices()
{
    for (CDecal* pDecal : m_Decals)
        pDecal->Release();
}

CDecal* AmbientServices::AddDecal(BaseMap&, TDecalDef*, const float* pfPos, float fSize, float fAngle)
{
    CDecal* pDecal = new CDecal;
    // This reference belongs to m_Decals and is given back in the destructor. RemoveDecal writes a
    // line and releases nothing, so a decal stays valid as long as the recorder.
    pDecal->AddRef();
    for (int i = 0; i < 4; ++i)
        pDecal->m_aiCellRect[i] = m_aiDecalRect[i];
    m_Decals.push_back(pDecal);
    // Position and size lose their fraction, so 256.7 is written as 256. The angle is reduced to a
    // range check of 0 up to 2 pi, which keeps the line the same for a random angle.
    m_Lines.push_back("decal " + std::to_string(int(pfPos[0])) + " " + std::to_string(int(pfPos[1])) + " " +
                      std::to_string(int(fSize)) + (fAngle >= 0.0f && fAngle < 6.2832f ? " angle" : " bad angle"));
    return pDecal;
}

void AmbientServices::RemoveDecal(BaseMap&, CDecal*)
{
    m_Lines.push_back("decal removed");
}

void AmbientServices::SetDecalAlpha(CDecal&, float fAlpha)
{
    m_Values["alpha"] = fAlpha;
}

void AmbientServices::SetPassable(CMapObject&, bool bBlock, bool)
{
    m_Lines.push_back(bBlock ? "block" : "unblock");
}

CQObject* AmbientServices::PlaySound(CMapObject&, const char* pszFile, uint32_t uFlags)
{
    m_Lines.push_back(std::string("sound ") + pszFile + " " + std::to_string(uFlags));
    return nullptr;
}

void AmbientServices::ShakeCamera(const Vec3&)
{
    m_Lines.push_back("shake");
}

bool AmbientServices::SetDecalShaderFloat(CDecal&, const char* pszName, float fValue)
{
    m_Values[pszName] = fValue;
    return true;
}

void AmbientFixture::AddDataFiles(const std::string& strData)
{
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    std::filesystem::copy_file(strRepository + "db/test/ambient.dt", strData + "/db/test/ambient.dt");
    for (const char* pszModel : {"ping.nif", "flame.nif", "smoke.nif", "crate.nif", "beam.nif", "torch.nif"})
        std::filesystem::copy_file(strRepository + "models/test/" + pszModel,
                                   strData + "/models/test/" + pszModel);
    std::filesystem::create_directories(strData + "/db/etc");
    std::filesystem::copy_file(strRepository + "db/etc/misc_objects.dt", strData + "/db/etc/misc_objects.dt");
    std::ofstream(strData + "/db/test/probes.dt") << "DamageProbe probe {\n}\n";
    std::filesystem::create_directories(strData + "/db/terrain");
    std::ofstream(strData + "/db/terrain/decals.tsv") << "id\tfile\tsize\tvars\nTestMolten\tmolten.dds\t256\t\n";
    std::filesystem::create_directories(strData + "/sounds/test");
    std::ofstream(strData + "/sounds/test/ping.wav") << "RIFF";
}

void AmbientFixture::SetUp()
{
    ActorFixture::SetUp();
    // The effect models are particle systems.
    m_bParticleLoaders = !NiParticleIsRegistered();
    // The flag remembers whether this set-up did the registering, so TearDown leaves a
    // registration made by others alone.
    if (m_bParticleLoaders)
        NiParticleRegister();
    // The beam's texturing property carries a texture-transform controller.
    m_bAnimationLoaders = !NiAnimationIsRegistered();
    if (m_bAnimationLoaders)
        NiAnimationRegister();
    IMapObjectServices::SetCurrent(&m_Ambient);
    IGameObjectServices::SetCurrent(&m_Ambient);
    IAmbientObjectServices::SetCurrent(&m_Ambient);
}

void AmbientFixture::TearDown()
{
    for (CGameObject* pObject : m_Objects) {
        pObject->Done();
        pObject->Release();
    }
    m_Objects.clear();
    IAmbientObjectServices::SetCurrent(nullptr);
    ActorFixture::TearDown();
    if (m_bParticleLoaders)
        NiParticleUnregister();
    if (m_bAnimationLoaders)
        NiAnimationUnregister();
}

CGameObject* AmbientFixture::MakeObject(const char* pszId, double x, double y)
{
    CMapObject* pMade =
        CMapObject::Create(CQSID(pszId, true), Vec3{Fx(x), Fx(y), Fx(0)}, 0, nullptr, "", nullptr, 0);
    CGameObject* pObject = CGameObject::DynamicCast(pMade);
    // A definition of another class gives null here, and the object made is then not tracked for
    // TearDown.
    if (pObject) {
        pObject->AddRef();
        m_Objects.push_back(pObject);
    }
    return pObject;
}
