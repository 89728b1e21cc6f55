// The recording backend: each call appends one line to the transcript.
// Numbers are printed with %g in the "C" locale.
#include "platform/physics/PhysicsRecording.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// Formats one line, printf style, and appends it with its newline. The text passes through a fixed
// 512-byte buffer, so vsnprintf cuts a longer line to 511 characters; the newline is added
// afterwards and survives the cut. Floats passed through the ellipsis arrive as double, which is
// what %g takes.
void RecordLine(std::string& strTranscript, const char* pszFormat, ...)
{
    char acLine[512];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(acLine, sizeof(acLine), pszFormat, args);
    va_end(args);
    strTranscript += acLine;
    strTranscript += '\n';
}

// Indexed by the numeric value of PhysShapeType, so the order must follow that enum: Plane is 0,
// TriMesh is 6.
const char* const s_apszShapeNames[7] = {"plane", "sphere", "box", "capsule", "wheel", "convex", "trimesh"};
// In PhysMotion order, from Locked at 0 to Free at 2.
const char* const s_apszMotionNames[3] = {"locked", "limited", "free"};

// The cast to unsigned lets one comparison cover the range: 0 to 6 pick a name, and a stray 9
// gives "?" instead of reading past the table. A new shape type needs both the table and the 7
// extended.
const char* ShapeName(PhysShapeType e)
{
    const unsigned u = static_cast<unsigned>(e);
    return u < 7 ? s_apszShapeNames[u] : "?";
}

// Same bound check as ShapeName with 3 entries: Limited is 1 and gives "limited", while a stray 3
// gives "?".
const char* MotionName(PhysMotion e)
{
    const unsigned u = static_cast<unsigned>(e);
    return u < 3 ? s_apszMotionNames[u] : "?";
}

// Writes two lines for a shape: the common part, then an indented one with the fields that its
// type uses. The actor's constructor and CreateShape share it, so shapes given at creation and
// shapes added later look alike.
void RecordShape(std::string& s, int iActor, const PhysShapeDesc& k)
{
    // The mass is printed as given: 0 stays 0 and is not worked out from the density. A null name
    // prints as empty, since %s needs a string.
    RecordLine(s, "shape actor=%d type=%s pos=(%g,%g,%g) rot=(%g,%g,%g,%g) material=%u mass=%g name=%s", iActor,
               ShapeName(k.eType), k.kLocalPose.p.x, k.kLocalPose.p.y, k.kLocalPose.p.z, k.kLocalPose.q.x,
               k.kLocalPose.q.y, k.kLocalPose.q.z, k.kLocalPose.q.w, static_cast<unsigned>(k.usMaterial), k.fMass,
               k.pszName ? k.pszName : "");
    switch (k.eType)
    {
    case PhysShapeType::Box:
        RecordLine(s, "  half=(%g,%g,%g)", k.kHalfExtents.x, k.kHalfExtents.y, k.kHalfExtents.z);
        break;
    case PhysShapeType::Sphere:
        RecordLine(s, "  radius=%g", k.fRadius);
        break;
    case PhysShapeType::Capsule:
        RecordLine(s, "  radius=%g height=%g", k.fRadius, k.fHeight);
        break;
    case PhysShapeType::Plane:
        RecordLine(s, "  normal=(%g,%g,%g) d=%g", k.kNormal.x, k.kNormal.y, k.kNormal.z, k.fD);
        break;
    // The radius is the shape's own fRadius, not the one inside kWheel. A default tyre curve
    // prints as (1,0.02,2,0.01,1e+06), because %g keeps six digits and turns to an exponent at a
    // million.
    case PhysShapeType::Wheel:
        RecordLine(s, "  radius=%g travel=%g spring=%g damper=%g target=%g long=(%g,%g,%g,%g,%g) lat=(%g,%g,%g,%g,%g)",
                   k.fRadius, k.kWheel.fSuspensionTravel, k.kWheel.fSpring, k.kWheel.fDamper, k.kWheel.fTargetValue,
                   k.kWheel.kLongitudinal.fExtremumSlip, k.kWheel.kLongitudinal.fExtremumValue,
                   k.kWheel.kLongitudinal.fAsymptoteSlip, k.kWheel.kLongitudinal.fAsymptoteValue,
                   k.kWheel.kLongitudinal.fStiffnessFactor, k.kWheel.kLateral.fExtremumSlip,
                   k.kWheel.kLateral.fExtremumValue, k.kWheel.kLateral.fAsymptoteSlip,
                   k.kWheel.kLateral.fAsymptoteValue, k.kWheel.kLateral.fStiffnessFactor);
        break;
    // Convex and TriMesh land here, as would an unknown type. The line says just whether there is
    // a mesh, because a printed address would differ from run to run.
    default:
        RecordLine(s, "  mesh=%s", k.pMesh ? "yes" : "none");
        break;
    }
}

// A mesh is just its number; the points and indices it was made from are not kept.
class RecordingPhysicsMesh : public PhysicsMesh
{
public:
    explicit RecordingPhysicsMesh(int iNumber) : m_iNumber(iNumber) {}
    int m_iNumber;
};

// A joint is just its number too; its settings exist in the transcript alone.
class RecordingPhysicsJoint : public PhysicsJoint
{
public:
    explicit RecordingPhysicsJoint(int iNumber) : m_iNumber(iNumber) {}
    int m_iNumber;
};

// The downcast relies on the actor having been made by RecordingPhysicsScene, so an actor of
// another backend must not get here. Null, which in a joint means the world, becomes 0; that can't
// be mistaken for an actor, as their numbers start at 1.
int ActorNumber(const PhysicsActor* pActor)
{
    return pActor ? static_cast<const RecordingPhysicsActor*>(pActor)->m_iNumber : 0;
}

// Owns its actors and joints through raw pointers in two lists. The counters go up and are not
// lowered by a release, so numbers aren't reused: create 1 and 2, release 1, and the next actor is
// 3.
class RecordingPhysicsScene : public PhysicsScene
{
public:
    explicit RecordingPhysicsScene(std::string& s) : m_s(s) {}
    ~RecordingPhysicsScene() override
    {
        // Whatever was not released goes with the scene, and no release line is written for it.
        for (RecordingPhysicsActor* pActor : m_Actors)
            delete pActor;
        for (RecordingPhysicsJoint* pJoint : m_Joints)
            delete pJoint;
    }

    // Nothing is stored, so the transcript is the sole trace of a material's values. The cast
    // gives %u the unsigned int it expects.
    void SetMaterial(uint16_t usIndex, const PhysMaterialDesc& k) override
    {
        RecordLine(m_s, "material %u restitution=%g static=%g dynamic=%g", static_cast<unsigned>(usIndex),
                   k.fRestitution, k.fStaticFriction, k.fDynamicFriction);
    }
    uint16_t CreateMaterial(const PhysMaterialDesc& k) override
    {
        // Incrementing first makes the first created material 1 and leaves index 0 to the default
        // one.
        const uint16_t usIndex = ++m_usMaterials;
        RecordLine(m_s, "create material %u restitution=%g static=%g dynamic=%g", static_cast<unsigned>(usIndex),
                   k.fRestitution, k.fStaticFriction, k.fDynamicFriction);
        return usIndex;
    }
    // The actor's constructor writes the lines for it, which is why nothing is recorded here.
    PhysicsActor* CreateActor(const PhysActorDesc& k) override
    {
        RecordingPhysicsActor* pActor = new RecordingPhysicsActor(m_s, ++m_iActors, k);
        m_Actors.push_back(pActor);
        return pActor;
    }
    void ReleaseActor(PhysicsActor* pActor) override
    {
        if (!pActor)
            return;
        // The number must be read while the actor still exists, so the line comes before the
        // delete.
        RecordLine(m_s, "release actor=%d", ActorNumber(pActor));
        // The erase shifts the later entries down, so the loop has to return right after it.
        for (size_t i = 0; i < m_Actors.size(); i++)
            if (m_Actors[i] == pActor)
            {
                delete m_Actors[i];
                m_Actors.erase(m_Actors.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    PhysicsJoint* CreateJoint(const PhysJointDesc& k) override
    {
        // The number is shown as m_iJoints + 1 here and taken by the increment further down, so
        // the two must stay in step: after two joints this prints 3, and then the counter becomes
        // 3.
        RecordLine(m_s, "joint %d actors=%d,%d twist=%s swing1=%s swing2=%s linear=%s,%s,%s", m_iJoints + 1,
                   ActorNumber(k.apActors[0]), ActorNumber(k.apActors[1]), MotionName(k.eTwist),
                   MotionName(k.eSwing1), MotionName(k.eSwing2), MotionName(k.aeLinear[0]),
                   MotionName(k.aeLinear[1]), MotionName(k.aeLinear[2]));
        RecordLine(m_s, "  twist=(%g,%g) swing=(%g,%g) drive=(%g,%g)", k.fTwistLow, k.fTwistHigh, k.fSwing1,
                   k.fSwing2, k.fDriveSpring, k.fDriveDamping);
        for (int i = 0; i < 2; i++)
            RecordLine(m_s, "  side%d anchor=(%g,%g,%g) axis=(%g,%g,%g) normal=(%g,%g,%g)", i, k.akLocalAnchor[i].x,
                       k.akLocalAnchor[i].y, k.akLocalAnchor[i].z, k.akLocalAxis[i].x, k.akLocalAxis[i].y,
                       k.akLocalAxis[i].z, k.akLocalNormal[i].x, k.akLocalNormal[i].y, k.akLocalNormal[i].z);
        RecordingPhysicsJoint* pJoint = new RecordingPhysicsJoint(++m_iJoints);
        m_Joints.push_back(pJoint);
        return pJoint;
    }
    void ReleaseJoint(PhysicsJoint* pJoint) override
    {
        // The pointer is merely compared until a match turns up, so null or a joint that isn't
        // listed leaves no line and changes nothing.
        for (size_t i = 0; i < m_Joints.size(); i++)
            if (m_Joints[i] == pJoint)
            {
                RecordLine(m_s, "release joint=%d", m_Joints[i]->m_iNumber);
                delete m_Joints[i];
                m_Joints.erase(m_Joints.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    // Stepping writes its line and no more; poses are the same after FetchResults as before
    // Simulate.
    void Simulate(float fDt) override { RecordLine(m_s, "simulate %g", fDt); }
    void FlushStream() override { RecordLine(m_s, "flush"); }
    void FetchResults(bool bBlock) override { RecordLine(m_s, "fetch %s", bBlock ? "block" : "poll"); }

private:
    std::string& m_s;
    uint16_t m_usMaterials = 0;
    int m_iActors = 0;
    int m_iJoints = 0;
    std::vector<RecordingPhysicsActor*> m_Actors;
    std::vector<RecordingPhysicsJoint*> m_Joints;
};

// Hands its transcript on to the scenes, and they to their actors, so the lines of all three mix
// in the order of the calls. Scenes and meshes aren't tracked here: the destructor frees none of
// them, and the caller has to release them first.
class RecordingPhysicsSdk : public PhysicsSdk
{
public:
    explicit RecordingPhysicsSdk(std::string& s) : m_s(s) { RecordLine(m_s, "sdk"); }
    ~RecordingPhysicsSdk() override { RecordLine(m_s, "release sdk"); }

    void SetParameter(int iCode, float fValue) override { RecordLine(m_s, "parameter %d=%g", iCode, fValue); }
    PhysicsScene* CreateScene(const PhysSceneDesc& k) override
    {
        RecordLine(m_s, "scene gravity=(%g,%g,%g) timestep=%g iterations=%d", k.kGravity.x, k.kGravity.y,
                   k.kGravity.z, k.fMaxTimestep, k.iMaxIterations);
        return new RecordingPhysicsScene(m_s);
    }
    // The line is written even for a null scene, for which the delete does nothing.
    void ReleaseScene(PhysicsScene* pScene) override
    {
        RecordLine(m_s, "release scene");
        delete pScene;
    }
    // Both kinds of mesh share one counter: a trimesh made first is 1, a convex mesh made next is
    // 2. The data pointers are unnamed because just the counts are used.
    PhysicsMesh* CreateTriangleMesh(const float*, int iPoints, const int32_t*, int iTriangles) override
    {
        RecordLine(m_s, "trimesh %d points=%d triangles=%d", ++m_iMeshes, iPoints, iTriangles);
        return new RecordingPhysicsMesh(m_iMeshes);
    }
    PhysicsMesh* CreateConvexMesh(const float*, int iPoints) override
    {
        RecordLine(m_s, "convex %d points=%d", ++m_iMeshes, iPoints);
        return new RecordingPhysicsMesh(m_iMeshes);
    }
    void ReleaseMesh(PhysicsMesh* pMesh) override
    {
        if (!pMesh)
            return;
        // The number is read before the delete. Deleting through the base pointer works because
        // PhysicsMesh has a virtual destructor.
        RecordLine(m_s, "release mesh=%d", static_cast<RecordingPhysicsMesh*>(pMesh)->m_iNumber);
        delete pMesh;
    }

private:
    std::string& m_s;
    int m_iMeshes = 0;
};
} // namespace

// The type check is needed because fRadius defaults to 1: without it, a box that left the field
// alone would report a radius of 1.
float RecordingPhysicsShape::GetRadius() const
{
    switch (m_kDesc.eType)
    {
    case PhysShapeType::Sphere:
    case PhysShapeType::Capsule:
    case PhysShapeType::Wheel:
        return m_kDesc.fRadius;
    default:
        return 0.0f;
    }
}

// Stores what the getters answer from, then writes the actor line, the body or static line and the
// shapes' lines, in that order. Being given a body is what makes an actor dynamic.
RecordingPhysicsActor::RecordingPhysicsActor(std::string& strTranscript, int iNumber, const PhysActorDesc& k)
    : m_strTranscript(strTranscript), m_iNumber(iNumber), m_strName(k.pszName ? k.pszName : ""),
      m_bDynamic(k.pBody != nullptr), m_kPose(k.kGlobalPose)
{
    const PhysPose& p = k.kGlobalPose;
    RecordLine(m_strTranscript, "actor %d name=%s pos=(%g,%g,%g) rot=(%g,%g,%g,%g) shapes=%d density=%g", m_iNumber,
               m_strName.c_str(), p.p.x, p.p.y, p.p.z, p.q.x, p.q.y, p.q.z, p.q.w, k.iShapeCount, k.fDensity);
    if (k.pBody)
    {
        // Values are taken as given: a mass of 0 stays 0 for GetMass, and nothing is derived from
        // the density. The inertia goes to the transcript without being stored. A static actor
        // keeps the member defaults.
        const PhysBodyDesc& b = *k.pBody;
        m_fMass = b.fMass;
        m_uFlags = b.uFlags;
        m_kCMass = b.kMassLocalPose.p;
        RecordLine(m_strTranscript, "  body mass=%g com=(%g,%g,%g) inertia=(%g,%g,%g) flags=%u", b.fMass,
                   b.kMassLocalPose.p.x, b.kMassLocalPose.p.y, b.kMassLocalPose.p.z, b.kMassSpaceInertia.x,
                   b.kMassSpaceInertia.y, b.kMassSpaceInertia.z, b.uFlags);
    }
    else
        RecordLine(m_strTranscript, "  static");
    for (int i = 0; i < k.iShapeCount; i++)
    {
        RecordShape(m_strTranscript, m_iNumber, k.pShapes[i]);
        m_Shapes.push_back(std::make_unique<RecordingPhysicsShape>(k.pShapes[i]));
    }
}

void RecordingPhysicsActor::SetGlobalPose(const PhysPose& kPose)
{
    m_kPose = kPose;
    RecordLine(m_strTranscript, "pose actor=%d pos=(%g,%g,%g) rot=(%g,%g,%g,%g)", m_iNumber, kPose.p.x, kPose.p.y,
               kPose.p.z, kPose.q.x, kPose.q.y, kPose.q.z, kPose.q.w);
}

// The target counts as reached at once, so GetGlobalPose returns it without a Simulate. The
// rotation stays as it was.
void RecordingPhysicsActor::MoveGlobalPosition(const PhysVec3& kPos)
{
    m_kPose.p = kPos;
    RecordLine(m_strTranscript, "move actor=%d pos=(%g,%g,%g)", m_iNumber, kPos.x, kPos.y, kPos.z);
}

// The counterpart for the rotation; the position stays as it was.
void RecordingPhysicsActor::MoveGlobalOrientation(const PhysQuat& kRot)
{
    m_kPose.q = kRot;
    RecordLine(m_strTranscript, "move actor=%d rot=(%g,%g,%g,%g)", m_iNumber, kRot.x, kRot.y, kRot.z, kRot.w);
}

// The flags are a bit set: with 128 set, raising 2 gives 130. The line shows the flag passed in,
// not the resulting set.
void RecordingPhysicsActor::RaiseBodyFlag(uint32_t uFlag)
{
    m_uFlags |= uFlag;
    RecordLine(m_strTranscript, "raise actor=%d flag=%u", m_iNumber, uFlag);
}

// Removes just the given bits: clearing 128 from 130 leaves 2.
void RecordingPhysicsActor::ClearBodyFlag(uint32_t uFlag)
{
    m_uFlags &= ~uFlag;
    RecordLine(m_strTranscript, "clear actor=%d flag=%u", m_iNumber, uFlag);
}

// Recorded only; no velocity or pose follows from it.
void RecordingPhysicsActor::AddForce(const PhysVec3& kForce, int iMode)
{
    RecordLine(m_strTranscript, "force actor=%d f=(%g,%g,%g) mode=%d", m_iNumber, kForce.x, kForce.y, kForce.z,
               iMode);
}

void RecordingPhysicsActor::SetCMassOffsetLocalPosition(const PhysVec3& kPos)
{
    m_kCMass = kPos;
    RecordLine(m_strTranscript, "com actor=%d pos=(%g,%g,%g)", m_iNumber, kPos.x, kPos.y, kPos.z);
}

// An index outside the list, -1 included, gives null. The actor keeps ownership, and the pointer
// stays good when CreateShape grows the vector, since the vector holds pointers and the shapes
// don't move.
const PhysicsShape* RecordingPhysicsActor::GetShape(int i) const
{
    return i >= 0 && i < GetShapeCount() ? m_Shapes[static_cast<size_t>(i)].get() : nullptr;
}

// Returns true because there is no simulation behind it that could refuse a shape.
bool RecordingPhysicsActor::CreateShape(const PhysShapeDesc& kShape)
{
    RecordShape(m_strTranscript, m_iNumber, kShape);
    m_Shapes.push_back(std::make_unique<RecordingPhysicsShape>(kShape));
    return true;
}

// The caller owns the result and deletes it. The SDK's constructor writes the first line, "sdk".
PhysicsSdk* CreateRecordingPhysicsSdk(std::string& strTranscript)
{
    return new RecordingPhysicsSdk(strTranscript);
}
