#pragma once
// The 3D listener. It follows a camera: each update takes the camera's world
// position, view direction and up vector to the device. The scene is
// right-handed and the device left-handed, so z is negated on the way to the
// device and back.
#include "engine/scene/NiAVObject.h"

class NiAudioSystem;
class NiCamera;
class SoundListener;

class NiAudioListener : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    NiAudioListener();
    ~NiAudioListener() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;

    virtual void Init();
    virtual void SetDirection(const Point3& kDir) { m_kDirection = kDir; }
    virtual const Point3& GetDirection() const { return m_kDirection; }
    virtual void SetUp(const Point3& kUp) { m_kUp = kUp; }
    virtual const Point3& GetUp() const { return m_kUp; }
    virtual void Update();
    virtual void GetPosition(Point3& kPos) const;
    virtual void GetVelocity(Point3& kVel) const;
    virtual void GetOrientation(Point3& kDir, Point3& kUp) const;
    virtual void Release3D();
    virtual void GetStoredVector(Point3& kVec) const { kVec = m_kStoredVector; }

    // The camera the listener follows (a counted reference).
    void SetCamera(NiCamera* pkCamera);
    NiCamera* GetCamera() const { return m_spCamera; }
    SoundListener* GetListener3D() const { return m_pListener3D; }

protected:
    Point3 m_kDirection = Point3(1.0f, 0.0f, 0.0f);
    Point3 m_kUp = Point3(0.0f, 1.0f, 0.0f);
    Point3 m_kStoredVector = Point3(0.0f, 0.0f, 0.0f);
    NiAudioSystem* m_pkSystem = nullptr;
    SoundListener* m_pListener3D = nullptr;
    RefPtr<NiCamera> m_spCamera;
};
