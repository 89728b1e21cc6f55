// The physics runtime: SDK start and end, the map's scene with its terrain
// patches, the fixed-step clock and the helpers that make capsules, wheels
// and the drive joint of a vehicle.
#include "Src/Common/Physics/PhysicsRuntime.h"

#include <cfloat>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Physics/PhysicsCreate.h"
#include "Src/Common/Physics/PhysicsFrames.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQLog.h"
#include "platform/physics/PhysicsSdk.h"

namespace
{
// Length in seconds of one tick of the physics clock, which moves in whole ticks.
constexpr float kPhysicsStep = 1.0f / 30.0f;

struct PhysicsRuntimeState
{
    PhysicsSdk* pSdk = nullptr;
    BaseMap* pMap = nullptr;
    PhysicsScene* pScene = nullptr;
    TPhysicsTerrainPatch* pPatches = nullptr;
    int iPatches = 0;
    // Exactly -1 means that the clock hasn't started; the first step then takes over the caller's
    // time.
    float fPhysicsTime = -1.0f;
    // Negative until the scene has been simulated once.
    float fLastSimulated = -1.0f;
    // Set when a simulation is started and cleared by a step that had no time to advance. Fetching
    // the results doesn't clear it.
    bool bPending = false;
    // Map time for body samples; FLT_MAX tells the readers to take no new sample.
    float fSampleStamp = FLT_MAX;
    TObjectPhysicsPass pfnObjectPass = nullptr;
    TPhysicsSceneSettings kSettings;
};

// A local static is constructed on first use, so the state is ready whichever function is called
// first.
PhysicsRuntimeState& PhysRuntime()
{
    static PhysicsRuntimeState s_kRuntime;
    return s_kRuntime;
}

void* PhysicsAlloc(size_t uSize)
{
    return QAlloc(uSize);
}

void PhysicsFree(void* p)
{
    QFree(p);
}

// The patches lie in raw storage and were built with placement new, so each destructor is called
// by hand before the block is freed. PhysicsMapEnd releases the scene first, since its terrain
// actors use these meshes.
void FreeTerrainPatches(PhysicsRuntimeState& r)
{
    for (int i = 0; i < r.iPatches; i++)
    {
        TPhysicsTerrainPatch& kPatch = r.pPatches[i];
        QFreeObject(kPatch.m_pVertices);
        QFreeObject(kPatch.m_piTriangles);
        QFreeObject(kPatch.m_pNormals);
        if (r.pSdk)
            r.pSdk->ReleaseMesh(kPatch.m_pMesh);
        kPatch.~TPhysicsTerrainPatch();
    }
    QFreeObject(r.pPatches);
    r.pPatches = nullptr;
    r.iPatches = 0;
}

// Area-weighted vertex normals, facing up on flat ground.
void BuildSmoothNormals(TPhysicsTerrainPatch& kPatch)
{
    for (int v = 0; v < kPatch.m_iVertexCount; v++)
        kPatch.m_pNormals[v] = Point3(0.0f, 0.0f, 0.0f);
    for (int t = 0; t < kPatch.m_iTriangleCount; t++)
    {
        const int32_t* piTri = kPatch.m_piTriangles + 3 * t;
        const Point3& a = kPatch.m_pVertices[piTri[0]];
        // The cross product is as long as twice the triangle's area. Adding it without normalizing
        // gives larger triangles more weight in the shared vertices.
        const Point3 n = (kPatch.m_pVertices[piTri[1]] - a).Cross(kPatch.m_pVertices[piTri[2]] - a);
        for (int k = 0; k < 3; k++)
            kPatch.m_pNormals[piTri[k]] += n;
    }
    for (int v = 0; v < kPatch.m_iVertexCount; v++)
    {
        Point3& n = kPatch.m_pNormals[v];
        const float fLength = n.Length();
        // A vertex whose sum is zero gets the up vector, which avoids a division by zero.
        n = fLength > 0.0f ? n * (1.0f / fLength) : Point3(0.0f, 1.0f, 0.0f);
    }
}

// One patch of s x s cells whose first vertex is (iColumn0, iRow0).
void BuildTerrainPatch(PhysicsRuntimeState& r, TPhysicsTerrainPatch& kPatch, int s, int iColumn0, int iRow0)
{
    // A row of s cells needs s + 1 vertices: 32 cells give 33 x 33 = 1089 vertices and 2048
    // triangles. Neighbouring patches each keep their own copy of the shared edge.
    kPatch.m_iColumns = s + 1;
    kPatch.m_iRows = s + 1;
    kPatch.m_iVertexCount = kPatch.m_iColumns * kPatch.m_iRows;
    kPatch.m_iTriangleCount = 2 * s * s;
    kPatch.m_pVertices = static_cast<Point3*>(QAllocObject(sizeof(Point3) * kPatch.m_iVertexCount, alignof(Point3)));
    kPatch.m_pNormals = static_cast<Point3*>(QAllocObject(sizeof(Point3) * kPatch.m_iVertexCount, alignof(Point3)));
    kPatch.m_piTriangles = static_cast<int32_t*>(QAllocObject(sizeof(int32_t) * 3 * kPatch.m_iTriangleCount));
    Point3 kMin(FLT_MAX, FLT_MAX, FLT_MAX);
    Point3 kMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int rr = 0; rr < kPatch.m_iRows; rr++)
        for (int c = 0; c < kPatch.m_iColumns; c++)
        {
            const int iColumn = iColumn0 + c;
            const int iRow = iRow0 + rr;
            const float h = r.pMap ? r.pMap->GetVertexHeight(iColumn, iRow, -2) : 10.0f;
            // Map rows run along x and columns along z, two units per cell, with heights divided
            // by 100. Row 3, column 5 and height 250 become (6, 2.5, 10). Without a map the ground
            // is flat at y = 0.1.
            const Point3 p(2.0f * static_cast<float>(iRow), h / 100.0f, 2.0f * static_cast<float>(iColumn));
            kPatch.m_pVertices[rr * kPatch.m_iColumns + c] = p;
            kMin = Point3(p.x < kMin.x ? p.x : kMin.x, p.y < kMin.y ? p.y : kMin.y, p.z < kMin.z ? p.z : kMin.z);
            kMax = Point3(p.x > kMax.x ? p.x : kMax.x, p.y > kMax.y ? p.y : kMax.y, p.z > kMax.z ? p.z : kMax.z);
        }
    kPatch.m_kCentre = (kMin + kMax) * 0.5f;
    int32_t* piTri = kPatch.m_piTriangles;
    for (int rr = 0; rr < s; rr++)
        for (int c = 0; c < s; c++)
        {
            const int32_t v = rr * kPatch.m_iColumns + c;
            const int32_t n = kPatch.m_iColumns;
            // The corner order makes both triangles face up: the edge to v + 1 runs along z, the
            // edge to v + n along x, and z cross x is y. For s = 32 the first cell gives 0, 1, 33
            // and 33, 1, 34.
            const int32_t aiCell[6] = {v, v + 1, v + n, v + n, v + 1, v + n + 1};
            for (int k = 0; k < 6; k++)
                *piTri++ = aiCell[k];
        }
    BuildSmoothNormals(kPatch);
    kPatch.m_pMesh = r.pSdk->CreateTriangleMesh(&kPatch.m_pVertices[0].x, kPatch.m_iVertexCount,
                                                kPatch.m_piTriangles, kPatch.m_iTriangleCount);
    // Without a mesh the patch keeps its vertices and normals but gets no actor, so nothing
    // collides with it.
    if (!kPatch.m_pMesh)
        return;
    PhysShapeDesc kShape;
    kShape.eType = PhysShapeType::TriMesh;
    kShape.pMesh = kPatch.m_pMesh;
    // No body description is given, which makes the terrain actor static.
    PhysActorDesc kActor;
    kActor.pShapes = &kShape;
    kActor.iShapeCount = 1;
    kPatch.m_pActor = r.pScene->CreateActor(kActor);
}

void CreatePhysicsScene(PhysicsRuntimeState& r)
{
    if (!r.pSdk)
        return;
    r.fLastSimulated = -1.0f;
    r.bPending = false;
    PhysSceneDesc kScene;
    kScene.kGravity = PhysVec3{0.0f, r.kSettings.m_fGravity, 0.0f};
    // One clock tick of 1/30 s is longer than this, so the scene splits it into substeps.
    kScene.fMaxTimestep = 1.0f / 60.0f;
    kScene.iMaxIterations = r.kSettings.m_iMaxSubsteps;
    r.pScene = r.pSdk->CreateScene(kScene);
    if (!r.pScene)
        return;
    PhysMaterialDesc kDefault;
    kDefault.fRestitution = 0.5f;
    kDefault.fStaticFriction = 0.5f;
    kDefault.fDynamicFriction = 0.5f;
    r.pScene->SetMaterial(0, kDefault);
    // Descriptions are directed at the new scene before anything else is made in it.
    SetPhysicsDescriptionTargets(r.pSdk, r.pScene);

    // Without a map, a single patch of 32 x 32 cells serves as ground.
    int s = 32, iAcross = 1, iDown = 1;
    if (r.pMap)
    {
        s = r.pMap->GetPatchSize();
        // Whole patches only: 100 cells with a patch size of 32 give 3 patches across.
        iAcross = s > 0 ? r.pMap->GetCellsX() / s : 0;
        iDown = s > 0 ? r.pMap->GetCellsY() / s : 0;
    }
    // The scene stays usable here, just without terrain.
    if (s <= 0 || iAcross <= 0 || iDown <= 0)
        return;
    r.iPatches = iAcross * iDown;
    r.pPatches = static_cast<TPhysicsTerrainPatch*>(
        QAllocObject(sizeof(TPhysicsTerrainPatch) * r.iPatches, alignof(TPhysicsTerrainPatch)));
    for (int i = 0; i < r.iPatches; i++)
        new (&r.pPatches[i]) TPhysicsTerrainPatch();
    for (int py = 0; py < iDown; py++)
        for (int px = 0; px < iAcross; px++)
            BuildTerrainPatch(r, r.pPatches[py * iAcross + px], s, px * s, py * s);
}

void SimulateTo(PhysicsRuntimeState& r, float t)
{
    if (!r.pScene)
        return;
    float fDt;
    // The first call after a scene is made has no earlier time to measure from, so it runs with a
    // step of 0 and merely records t.
    if (r.fLastSimulated < 0.0f)
    {
        if (r.bPending)
            r.pScene->FetchResults(true);
        fDt = 0.0f;
    }
    else
        fDt = t - r.fLastSimulated;
    // The clock hasn't reached another tick. Clearing the flag makes PhysicsStep set the stamp to
    // FLT_MAX, so the bodies aren't sampled again.
    if (t == r.fLastSimulated)
    {
        r.bPending = false;
        return;
    }
    r.fLastSimulated = t;
    r.bPending = true;
    // This only starts the work. The results are collected by PhysicsStep with bFinish set, or by
    // PhysicsMapEnd.
    r.pScene->Simulate(fDt);
    r.pScene->FlushStream();
}
} // namespace

// Succeeds at once when an SDK already exists, whichever backend is asked for. The recording
// backend needs a transcript string; without one no SDK is made and the call fails. The string is
// handed over by reference.
bool PhysicsStartup(EPhysicsBackend eBackend, std::string* pstrTranscript)
{
    PhysicsRuntimeState& r = PhysRuntime();
    if (r.pSdk)
        return true;
    // Must come before the SDK is created, so that its memory comes from the game's allocator from
    // the start.
    SetPhysicsAllocator(PhysicsAlloc, PhysicsFree);
    if (eBackend == EPhysicsBackend::Bullet)
        r.pSdk = CreateBulletPhysicsSdk();
    else if (eBackend == EPhysicsBackend::Recording && pstrTranscript)
        r.pSdk = CreateRecordingPhysicsSdk(*pstrTranscript);
    if (!r.pSdk)
    {
        LogPrintf("ERR", "There was an error loading the PhysX engine!\r\n");
        return false;
    }
    static const struct
    {
        int iCode;
        float fValue;
    } s_akParameters[6] = {{1, 0.01f}, {9, 1.0f}, {14, 1.0f}, {13, 1.0f}, {2, 1.0f}, {3, 1.0f}};
    for (const auto& kParameter : s_akParameters)
        r.pSdk->SetParameter(kParameter.iCode, kParameter.fValue);
    return true;
}

void PhysicsShutdown()
{
    PhysicsRuntimeState& r = PhysRuntime();
    // The scene is released through the SDK, so the map has to end while the SDK still exists. The
    // description targets are cleared before the delete for the same reason: they would point to a
    // dead SDK.
    PhysicsMapEnd();
    if (GetPhysicsDescriptionSdk() == r.pSdk)
        SetPhysicsDescriptionTargets(nullptr, nullptr);
    delete r.pSdk;
    r.pSdk = nullptr;
}

// The pass is called from PhysicsMapStart, so it has to be installed before a map starts to have
// an effect on it.
void SetObjectPhysicsPass(TObjectPhysicsPass pfnPass)
{
    PhysRuntime().pfnObjectPass = pfnPass;
}

// Gravity and the substep limit are read when a scene is created; a scene already running keeps
// its old values.
void SetPhysicsSceneSettings(const TPhysicsSceneSettings& kSettings)
{
    PhysRuntime().kSettings = kSettings;
}

TPhysicsSceneSettings GetPhysicsSceneSettings()
{
    return PhysRuntime().kSettings;
}

// A scene still running is ended first. The object pass comes last because it needs the scene and
// its terrain, and it is skipped without a map or scene.
void PhysicsMapStart(BaseMap* pMap)
{
    PhysicsRuntimeState& r = PhysRuntime();
    if (r.pScene)
        PhysicsMapEnd();
    r.fPhysicsTime = -1.0f;
    r.fSampleStamp = FLT_MAX;
    r.pMap = pMap;
    CreatePhysicsScene(r);
    if (pMap && r.pScene && r.pfnObjectPass)
        r.pfnObjectPass(*pMap);
}

void PhysicsMapEnd()
{
    PhysicsRuntimeState& r = PhysRuntime();
    r.pMap = nullptr;
    // The description code must not keep a pointer to the scene released below.
    if (GetPhysicsDescriptionScene() == r.pScene)
        SetPhysicsDescriptionTargets(r.pSdk, nullptr);
    if (r.pScene)
    {
        // Waits for a simulation that may still be running before its scene is released.
        r.pScene->FetchResults(true);
        r.pSdk->ReleaseScene(r.pScene);
        r.pScene = nullptr;
    }
    FreeTerrainPatches(r);
    r.bPending = false;
    r.fSampleStamp = FLT_MAX;
}

// Called twice per frame: first without bFinish to advance the clock and start the simulation,
// then with it to wait for the results. The finishing call ignores fNow and leaves the clock and
// the stamp alone.
void PhysicsStep(float fNow, bool bFinish)
{
    PhysicsRuntimeState& r = PhysRuntime();
    if (bFinish)
    {
        if (r.pScene && r.bPending)
            r.pScene->FetchResults(true);
        return;
    }
    if (r.fPhysicsTime == -1.0f)
        r.fPhysicsTime = fNow;
    // Advances in whole ticks up to fNow and leaves the rest for later. Starting at 10.0, a call
    // with 10.05 moves the clock to about 10.033, since the next tick would be past 10.05.
    while (r.fPhysicsTime + kPhysicsStep <= fNow)
        r.fPhysicsTime += kPhysicsStep;
    SimulateTo(r, r.fPhysicsTime);
    // The stamp is the map's time and not the physics clock, as the samples are later compared
    // with the time given for interpolation.
    r.fSampleStamp = r.bPending && r.pMap ? r.pMap->GetTime() : FLT_MAX;
}

void PhysicsStep(TFixp xNow, int iFinish)
{
    PhysicsStep(FixpDetail::ToFloat(xNow), iFinish != 0);
}

PhysicsSdk* GetPhysicsSDK()
{
    return PhysRuntime().pSdk;
}

PhysicsScene* GetPhysicsScene()
{
    return PhysRuntime().pScene;
}

bool HasPhysicsScene()
{
    return PhysRuntime().pScene != nullptr;
}

bool IsPhysicsPending()
{
    return PhysRuntime().bPending;
}

float GetPhysicsSampleStamp()
{
    return PhysRuntime().fSampleStamp;
}

float GetPhysicsTime()
{
    return PhysRuntime().fPhysicsTime;
}

int GetPhysicsTerrainPatchCount()
{
    return PhysRuntime().iPatches;
}

// Null for an index out of range. The pointer holds until the map ends, when the patches are
// freed.
const TPhysicsTerrainPatch* GetPhysicsTerrainPatch(int i)
{
    const PhysicsRuntimeState& r = PhysRuntime();
    return i >= 0 && i < r.iPatches ? &r.pPatches[i] : nullptr;
}

PhysicsActor* CreateCapsuleActor(const Point3* pPosition, const Point3& kFallback, float fHeight, float fRadius,
                                 float fMass, const Matrix3* pRotation)
{
    PhysicsScene* pScene = PhysRuntime().pScene;
    if (!pScene)
        return nullptr;
    PhysShapeDesc kShape;
    kShape.eType = PhysShapeType::Capsule;
    kShape.fHeight = fHeight;
    kShape.fRadius = fRadius;
    // Raises the shape so that its lower tip lies at the actor's origin. Height 1 and radius 0.3
    // put the centre at 0.8, and half the full length is 0.5 + 0.3 as well.
    kShape.kLocalPose.p = PhysVec3{0.0f, fHeight * 0.5f + fRadius, 0.0f};
    PhysActorDesc kActor;
    kActor.pShapes = &kShape;
    kActor.iShapeCount = 1;
    // The given pose needs both position and rotation; if either is null, the fallback position is
    // used with the default orientation.
    if (pPosition && pRotation)
    {
        kActor.kGlobalPose.p = ToPhysVec(*pPosition);
        kActor.kGlobalPose.q = ToPhysQuat(*pRotation);
    }
    else
        kActor.kGlobalPose.p = ToPhysVec(kFallback);
    PhysBodyDesc kBody;
    // A mass of 0 leaves out the body description, which makes the capsule a static actor.
    if (fMass != 0.0f)
    {
        kBody.fMass = fMass;
        kActor.pBody = &kBody;
    }
    return pScene->CreateActor(kActor);
}

bool CreateWheelShape(PhysicsActor& kActor, const TPhysicsWheelBlock& kWheel)
{
    PhysicsScene* pScene = PhysRuntime().pScene;
    if (!pScene)
        return false;
    PhysShapeDesc kShape;
    kShape.eType = PhysShapeType::Wheel;
    kShape.kLocalPose.p = ToPhysVec(kWheel.m_kPosition);
    // A quarter turn about x.
    kShape.kLocalPose.q = PhysQuat{0.70710678f, 0.0f, 0.0f, 0.70710678f};
    kShape.fRadius = kWheel.m_fRadius;
    PhysWheelDesc& w = kShape.kWheel;
    w.fRadius = kWheel.m_fRadius;
    w.fSuspensionTravel = kWheel.m_fSuspensionTravel;
    // A travel of 0 would divide by zero: the springs stay as given then.
    const float fScale = kWheel.m_fSuspensionTravel != 0.0f
                             ? (kWheel.m_fSuspensionTravel + kWheel.m_fRadius) / kWheel.m_fSuspensionTravel
                             : 1.0f;
    w.fSpring = kWheel.m_afSpring[0] * fScale;
    w.fDamper = kWheel.m_afSpring[1] * fScale;
    w.fTargetValue = kWheel.m_afSpring[2] * fScale;
    // Both tire functions are filled from five values each, longitudinal first.
    PhysTireFunction* apFunctions[2] = {&w.kLongitudinal, &w.kLateral};
    const float* apfValues[2] = {kWheel.m_afLongitudinal, kWheel.m_afLateral};
    for (int i = 0; i < 2; i++)
        *apFunctions[i] = PhysTireFunction{apfValues[i][0], apfValues[i][1], apfValues[i][2], apfValues[i][3],
                                           apfValues[i][4]};
    // Each wheel shape gets a material of its own, with the default values of the description.
    kShape.usMaterial = pScene->CreateMaterial(PhysMaterialDesc());
    return kActor.CreateShape(kShape);
}

PhysicsJoint* LinkDriveCapsule(PhysicsActor& kChassis, PhysicsActor& kCapsule, const Point3& kAnchor)
{
    PhysicsScene* pScene = PhysRuntime().pScene;
    if (!pScene)
        return nullptr;
    PhysJointDesc kJoint;
    kJoint.apActors[0] = &kChassis;
    kJoint.apActors[1] = &kCapsule;
    const Point3 kAxis(-1.0f, 0.0f, 0.0f);
    const Point3 kNormal(0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 2; i++)
    {
        // The global anchor and axes in the actor's frame.
        const PhysPose kPose = kJoint.apActors[i]->GetGlobalPose();
        // A rotation matrix's transpose is its inverse, so this turns world directions into the
        // actor's frame. For an unrotated actor at (0, 1, 0), an anchor at (0, 1.5, 0) becomes (0,
        // 0.5, 0).
        const Matrix3 kInverse = FromPhysQuat(kPose.q).Transpose();
        kJoint.akLocalAnchor[i] = ToPhysVec(kInverse * (kAnchor - FromPhysVec(kPose.p)));
        kJoint.akLocalAxis[i] = ToPhysVec(kInverse * kAxis);
        kJoint.akLocalNormal[i] = ToPhysVec(kInverse * kNormal);
    }
    kJoint.eTwist = PhysMotion::Limited;
    kJoint.eSwing1 = PhysMotion::Limited;
    kJoint.eSwing2 = PhysMotion::Limited;
    // Limits in radians: about 9 degrees of twist either way, and swings of about 10 and 5
    // degrees.
    kJoint.fTwistLow = -0.157f;
    kJoint.fTwistHigh = 0.157f;
    kJoint.fSwing1 = 0.1745f;
    kJoint.fSwing2 = 0.0872f;
    kJoint.fLimitRestitution = 0.15f;
    kJoint.fDriveSpring = 500.0f;
    kJoint.fDriveDamping = 30.5f;
    return pScene->CreateJoint(kJoint);
}
