/*
 * Ties the scene's listener object to the device's 3D listener. Init has to find the audio system
 * and SetCamera has to supply a camera; until both have happened, Update does nothing. Each Update
 * caches the camera's direction and up vector in the members, which cloning, saving and comparison
 * use, and passes them to the device with the position. The position, velocity and orientation
 * getters read back from the device, not from those members.
 */
#include "library/shell/audio/NiAudioListener.h"

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiSceneStream.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "platform/sound/SoundDevice.h"

NI_IMPLEMENT_CLASS(NiAudioListener, NiAVObject)

namespace
{
SoundVector ToDevice(const Point3& k)
{
    return {k.x, k.y, -k.z};
}

Point3 FromDevice(const SoundVector& k)
{
    return Point3(k.x, k.y, -k.z);
}
} // namespace

NiAudioListener::NiAudioListener() = default;

NiAudioListener::~NiAudioListener()
{
    Release3D();
}

NiObject* NiAudioListener::CreateClone(NiCloneContext& context)
{
    NiAudioListener* pkClone = new NiAudioListener;
    CopyMembers(pkClone, context);
    // The clone starts without a device listener, so it needs an Init of its own before Update has
    // any effect.
    pkClone->m_kDirection = m_kDirection;
    pkClone->m_kUp = m_kUp;
    return pkClone;
}

void NiAudioListener::LoadFromStream(NiSceneStream& stream)
{
    NiAVObject::LoadFromStream(stream);
    float af[6] = {};
    stream.ReadFloats(af, 6);
    m_kDirection = Point3(af[0], af[1], af[2]);
    m_kUp = Point3(af[3], af[4], af[5]);
}

bool NiAudioListener::RegisterForSave(NiSceneStream& stream)
{
    if (!NiAVObject::RegisterForSave(stream))
        return false;
    if (NiAudioSystem* pkSystem = NiAudioSystem::GetAudioSystem())
        pkSystem->RegisterForSave(stream);
    return true;
}

void NiAudioListener::SaveToStream(NiSceneStream& stream)
{
    NiAVObject::SaveToStream(stream);
    const float af[6] = {m_kDirection.x, m_kDirection.y, m_kDirection.z, m_kUp.x, m_kUp.y, m_kUp.z};
    stream.WriteFloats(af, 6);
}

bool NiAudioListener::IsEqual(const NiObject* pOther) const
{
    if (!NiAVObject::IsEqual(pOther))
        return false;
    const NiAudioListener* pkOther = static_cast<const NiAudioListener*>(pOther);
    return !m_kDirection.Differs(pkOther->m_kDirection) && !m_kUp.Differs(pkOther->m_kUp);
}

void NiAudioListener::Init()
{
    m_pkSystem = NiAudioSystem::GetAudioSystem();
    if (!m_pkSystem)
        return;
    // The old device listener goes before a new one is made, so a repeated Init does not leak it.
    Release3D();
    if (SoundFailed(m_pkSystem->CreateListener3D(&m_pListener3D)))
    {
        delete m_pListener3D;
        m_pListener3D = nullptr;
        return;
    }
    if (m_pListener3D)
        m_pListener3D->SetRolloffFactor(NiAudioSystem::ConfigFloat("audiorolloff", 3.0f), false);
}

void NiAudioListener::SetCamera(NiCamera* pkCamera)
{
    m_spCamera = pkCamera;
}

void NiAudioListener::Update()
{
    if (!m_pListener3D || !m_spCamera)
        return;
    m_kDirection = m_spCamera->GetWorldDirection();
    m_kUp = m_spCamera->GetWorldUpVector();
    // The true arguments defer both changes, so that the commit below applies position and
    // orientation together.
    m_pListener3D->SetPosition(ToDevice(m_spCamera->GetWorldTranslate()), true);
    m_pListener3D->SetOrientation(ToDevice(m_kDirection), ToDevice(m_kUp), true);
    m_pListener3D->CommitDeferredSettings();
}

void NiAudioListener::GetPosition(Point3& kPos) const
{
    SoundVector k;
    if (m_pListener3D && !SoundFailed(m_pListener3D->GetPosition(k)))
        kPos = FromDevice(k);
    else
        kPos = Point3(0.0f, 0.0f, 0.0f);
}

void NiAudioListener::GetVelocity(Point3& kVel) const
{
    SoundVector k;
    if (!m_pListener3D || SoundFailed(m_pListener3D->GetVelocity(k)))
    {
        kVel = Point3(0.0f, 0.0f, 0.0f);
        return;
    }
    NiAudioSystem* pkSystem = m_pkSystem ? m_pkSystem : NiAudioSystem::GetAudioSystem();
    // With 2 units per meter the factor is 2000, so a device velocity of (1, 0, 3) comes back as
    // (2000, 0, -6000).
    const float fScale = (pkSystem ? pkSystem->GetUnitsPerMeter() : 1.0f) * 1000.0f;
    kVel = Point3(k.x * fScale, k.y * fScale, -k.z * fScale);
}

void NiAudioListener::GetOrientation(Point3& kDir, Point3& kUp) const
{
    SoundVector kFront, kTop;
    // On failure the caller's vectors stay as they were, whereas the position and velocity getters
    // return zero.
    if (!m_pListener3D || SoundFailed(m_pListener3D->GetOrientation(kFront, kTop)))
        return;
    kDir = FromDevice(kFront);
    kUp = FromDevice(kTop);
}

void NiAudioListener::Release3D()
{
    delete m_pListener3D;
    m_pListener3D = nullptr;
}
