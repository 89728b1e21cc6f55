// Game objects: life and registration in the map's updated-object list,
// the definition-wide limits, orientation load and save, the transforms kept
// in step with the logic root, the model hooks and the checksum record.
#include "Src/Common/World/GameObject.h"

#include <bit>
#include <cstring>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObjNode.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "engine/scene/collision/CQBroadphaseShape.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// The enumerators index the name table in GameObjectKey, so a new key needs its name at the same
// place there. GOK_FORWARD_X to GOK_UP_Z must stay six consecutive values in this order, because
// LoadVars and SaveVars reach them by adding 0 to 5 to GOK_FORWARD_X.
enum EGameObjectKey : int
{
    GOK_MAX_ALIVE,
    GOK_MAX_ONSCREEN,
    GOK_OFFSCREEN_MODE,
    GOK_OFFSCREEN_THRESHOLD,
    GOK_FORWARD_X,
    GOK_FORWARD_Y,
    GOK_FORWARD_Z,
    GOK_UP_X,
    GOK_UP_Y,
    GOK_UP_Z,
    GOK_ROLL,
    GOK_PITCH,
    GOK_YAW,
    GOK_NOT_RIGID,
    GOK_CLASS,
    GOK_ID,
    GOK_FACTION,
    GOK_SCALE,
    GOK_POS_X,
    GOK_POS_Y,
    GOK_POS_Z,
    GOK_HANDLE,
    GOK_NODE_POS_X,
    GOK_NODE_POS_Y,
    GOK_NODE_POS_Z,
    GOK_NODE_ROT_ANGLE,
    GOK_NODE_ROT_X,
    GOK_NODE_ROT_Y,
    GOK_NODE_ROT_Z,
    GOK_GEOMETRY_CHECKSUM,
    GOK_COUNT
};

const CQSID& GameObjectKey(EGameObjectKey e)
{
    // Built once, on the first call, so the returned references stay valid and later lookups are
    // plain array reads.
    static const CQSID s_asid[GOK_COUNT] = {
        CQSID("max_alive", true),     CQSID("max_onscreen", true),     CQSID("offscreen_mode", true),
        CQSID("offscreen_threshold", true), CQSID("forward_x", true),  CQSID("forward_y", true),
        CQSID("forward_z", true),     CQSID("up_x", true),             CQSID("up_y", true),
        CQSID("up_z", true),          CQSID("roll", true),             CQSID("pitch", true),
        CQSID("yaw", true),           CQSID("not_rigid", true),        CQSID("class", true),
        CQSID("id", true),            CQSID("faction", true),          CQSID("scale", true),
        CQSID("pos_x", true),         CQSID("pos_y", true),            CQSID("pos_z", true),
        CQSID("handle", true),        CQSID("node_pos_x", true),       CQSID("node_pos_y", true),
        CQSID("node_pos_z", true),    CQSID("node_rot_angle", true),   CQSID("node_rot_x", true),
        CQSID("node_rot_y", true),    CQSID("node_rot_z", true),       CQSID("geometry_checksum", true)};
    return s_asid[e];
}

// A flag of a controller: it stays out of the checksum record.
constexpr uint32_t kControllerNotDumped = 0x2;

// Takes the stored bits over as a float without scaling or rounding, so m_uBits has to hold a
// float's bit pattern.
float GameObjectFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

Mat3 GameObjectIdentity()
{
    return IdentityFixpTransform().m_Rotate;
}

CQString GameObjectIdText(CWorldObject& kObject)
{
    if (CObjectDef* pDef = kObject.GetDefinition())
        return pDef->GetIdText();
    return CQString("unknown");
}

// The model is the definition's own (both names lower case).
bool IsDefinitionModel(const TModelData* pModel, const CObjectDef* pDef)
{
    // A missing model, definition or name gives null here and the answer is no, so such an object
    // neither supplies nor uses the definition's logic template.
    const char* pszModel = pModel ? pModel->m_strFileName.GetText() : nullptr;
    const char* pszDef = pDef ? pDef->m_sModel.GetText() : nullptr;
    return pszModel && pszDef && std::strcmp(pszModel, pszDef) == 0;
}

// Compares the exact class record, so a variant of another class fails even if its value could be
// converted. SetVar relies on this before its static_casts.
bool IsVariantOf(const CQVariant& in, const TClassRecord* pRecord)
{
    return in.GetClass() == pRecord;
}

// Traversal callback for SetNodeTag; pUser points to the int tag. Nodes of other classes are
// passed over with the same return value.
int TagNodes(NiAVObject* pObject, const char*, void* pUser)
{
    if (CGameObjNode* pNode = ::DynamicCast<CGameObjNode>(pObject))
        pNode->SetLODTag(*static_cast<int*>(pUser));
    return 1;
}
}  // namespace

bool CGameObject::CEventSink::OnEvent(CQEvent* pEvent)
{
    return m_pGameObject ? m_pGameObject->OnEvent(pEvent) : true;
}

CGameObject::CGameObject(bool bSilent) : m_EventSink(this)
{
    // The bits are ORed in so that state set by the base constructors survives.
    m_uStateWord |= STATE_NO_TERRAIN_SNAP;
    if (bSilent)
        m_uStateWord |= STATE_SILENT;
    // Not a mouse target unless a subclass says otherwise.
    m_iMouseTarget = 1;
}

CGameObject::~CGameObject()
{
    // The sink is a member of this object, so it must be out of the event lists before its memory
    // goes.
    UnregisterAllEvents(&m_EventSink);
    DeleteLogicRoot();
}

const char* CGameObject::GetTickClassName() const
{
    return GetClass()->m_pszName;
}

// Null without a model, and also when the model's root is not wrapped in a CGameObjNode, so
// callers have to test the result.
CGameObjNode* CGameObject::GetGameObjNode() const
{
    return m_pModel ? ::DynamicCast<CGameObjNode>(m_pModel->GetRoot()) : nullptr;
}

// ------------------------------------------------------------- the list

void CGameObject::RegisterInMap()
{
    // Repeated calls add the object once. Without a map the flag stays false, so a later call can
    // still register it.
    if (m_bRegistered || !m_pMap)
        return;
    m_pMap->AddObject(this);
    m_bRegistered = true;
}

void CGameObject::UnregisterFromMap()
{
    if (!m_bRegistered)
        return;
    // Cleared before RemoveObject, so a nested call during the removal finds nothing left to do.
    m_bRegistered = false;
    if (m_pMap)
        m_pMap->RemoveObject(this);
}

void CGameObject::AddPhaseBits(CController* pController, bool bActive)
{
    // Switching a controller off cannot simply clear its bits, since another controller may need
    // the same phase. The set is worked out anew with this controller passed as the exception.
    if (!bActive) {
        RecomputePhaseBits(pController);
        return;
    }
    if (!pController)
        return;
    // Other controller flags must not leak into the state word, so just the phase bits are taken.
    // A controller without any phase does not bring the object into the map's list.
    const uint32_t uPhases = pController->GetFlags() & PHASE_MASK;
    m_uStateWord |= uPhases;
    if (uPhases)
        RegisterInMap();
}

void CGameObject::RecomputePhaseBits(CController* pExcept)
{
    // A pinned object keeps its phase bits and its place in the map's list, whatever its
    // controllers do.
    if (m_bPinned)
        return;
    CWorldObject::RecomputePhaseBits(pExcept);
    // With no phase left the object needs no ticks and leaves the list; AddPhaseBits registers it
    // again when a controller with a phase becomes active.
    if (!(m_uStateWord & PHASE_MASK))
        UnregisterFromMap();
}

// ------------------------------------------------------------ variables

bool CGameObject::GetVar(CQSID sidName, CQVariant& out)
{
    return CMapObject::GetVar(sidName, out);
}

bool CGameObject::SetVar(CQSID sidName, const CQVariant& in)
{
    // These four names are handled here just when there is a definition to hold them; without one
    // they go to the base class like any other variable.
    const bool bInt = sidName == GameObjectKey(GOK_MAX_ALIVE) || sidName == GameObjectKey(GOK_MAX_ONSCREEN) ||
                      sidName == GameObjectKey(GOK_OFFSCREEN_MODE);
    const bool bFloat = sidName == GameObjectKey(GOK_OFFSCREEN_THRESHOLD);
    if (!(bInt || bFloat) || !m_pDefinition)
        return CMapObject::SetVar(sidName, in);
    // Limits of the whole definition, so every object of it sees the change.
    if (bInt) {
        // The type is checked before anything is written, so a rejected value leaves the
        // definition unchanged.
        if (!IsVariantOf(in, &int_::s_ClassRecord))
            return false;
        const int iValue = static_cast<const int_&>(in).m_iValue;
        if (sidName == GameObjectKey(GOK_MAX_ALIVE))
            m_pDefinition->m_iMaxAlive = iValue;
        else if (sidName == GameObjectKey(GOK_MAX_ONSCREEN))
            m_pDefinition->m_iMaxOnscreen = iValue;
        else
            m_pDefinition->m_iOffscreenMode = iValue;
    } else {
        if (!IsVariantOf(in, &FLOAT::s_ClassRecord))
            return false;
        m_pDefinition->m_fOffscreenThreshold = static_cast<const FLOAT&>(in).m_fValue;
    }
    // The value is also stored in the definition's variables, to keep them in step with the member
    // set above. Their result is then the result of this call; with no such variables the member
    // alone is enough.
    if (CQVarObject* pDefVars = GetDefinitionVars())
        return pDefVars->SetVar(sidName, in);
    return true;
}

// --------------------------------------------------------- load and save

bool CGameObject::LoadVars(CQVarObject& kTree)
{
    if (!CMapObject::LoadVars(kTree))
        return false;
    TFixp ax[6];
    // All six components must be present for the direction to count. GetFixp stands before the &&
    // so that every component is read even after one is missing.
    bool bDirection = true;
    for (int i = 0; i < 6; ++i)
        bDirection = kTree.GetFixp(GameObjectKey(static_cast<EGameObjectKey>(GOK_FORWARD_X + i)), ax[i]) && bDirection;
    if (bDirection) {
        // A complete direction wins: the angles are not even looked at.
        SetDirection(Vec3{ax[0], ax[1], ax[2]}, Vec3{ax[3], ax[4], ax[5]});
        return true;
    }
    // The fallback needs all three angles. With one missing the orientation is left as it is, and
    // the load still succeeds.
    TFixp xRoll{}, xPitch{}, xYaw{};
    const bool bRoll = kTree.GetFixp(GameObjectKey(GOK_ROLL), xRoll);
    const bool bPitch = kTree.GetFixp(GameObjectKey(GOK_PITCH), xPitch);
    const bool bYaw = kTree.GetFixp(GameObjectKey(GOK_YAW), xYaw);
    if (bRoll && bPitch && bYaw)
        SetAngles(xRoll, xPitch, xYaw);
    return true;
}

bool CGameObject::SaveVars(CQVarObject& kTree)
{
    if (!CMapObject::SaveVars(kTree))
        return false;
    // Taken from the logic root. Without one this is the identity, which saves a facing of (0, -1,
    // 0) and an up of (0, 0, 1).
    const Mat3 R = GetRotation();
    // The facing is minus the second column; up is the third.
    const TFixp ax[6] = {-R.m[0][1], -R.m[1][1], -R.m[2][1], R.m[0][2], R.m[1][2], R.m[2][2]};
    // The array runs forward x, y, z, then up x, y, z, as the keys do. Since all six are written,
    // LoadVars restores the object through its direction branch and needs no angles.
    for (int i = 0; i < 6; ++i)
        kTree.SetFixp(GameObjectKey(static_cast<EGameObjectKey>(GOK_FORWARD_X + i)), ax[i]);
    return true;
}

// ----------------------------------------------------------- life cycle

bool CGameObject::Start()
{
    CObjectDef* pDef = m_pDefinition;
    // The first object started with the definition's own model leaves a copy of its logic
    // hierarchy as the template that BuildLogicRoot clones from. It must be a copy, because this
    // object deletes its own hierarchy in Done. It is taken before the base Start can change
    // anything.
    if (m_pLogicRoot && pDef && !pDef->m_pLogicTemplate && IsDefinitionModel(m_pModel, pDef))
        pDef->m_pLogicTemplate = m_pLogicRoot->Clone(nullptr);
    if (!CMapObject::Start())
        return false;
    // The model was set up before the object was placed: the occlusion
    // range follows the placed model.
    UpdateAO();
    OnStarting();
    if (CQSAAB* pCollider = GetCollider()) {
        // The box has to be filled before the collider is added, so that the broadphase starts
        // from the object's real extent.
        SetColliderBox(*pCollider);
        if (CQBroadphaseCollider* pBroadphase = MapBroadphase())
            pBroadphase->AddCollider(pCollider, reinterpret_cast<uintptr_t>(this), 0x0FFFFFFFu, false);
    }
    IGameObjectServices& kServices = IGameObjectServices::Get();
    if (kServices.HasAIRegistry(*this))
        kServices.AIObjectCreated(*this);
    PlayEventSound("start", 8);
    if (!IsSilent() && NetLogEnabled())
        LogPrintf("NET", "CGameObject::Start(%s, %s): %d(%s)\r\n", GetClass()->m_pszName,
                  GameObjectIdText(*this).GetText(), static_cast<int>(CMapObject::GetHandle()),
                  FixpToText(m_pMap ? m_pMap->GetLogicTime() : TFixp{}).GetText());
    // Runs the frame update once straight away, so the node does not wait for the next frame to
    // get its state. It uses the logic time, where the overload without arguments uses the map's
    // GetTime.
    UpdateVisible(m_pMap ? GameObjectFloat(m_pMap->GetLogicTime()) : 0.0f);
    return true;
}

void CGameObject::Done()
{
    // Logged first, while the definition, handle and map are still there to be read.
    if (!IsSilent() && NetLogEnabled())
        LogPrintf("NET", "CGameObject::Done(%s)(%s): %d(%s)\r\n", GameObjectIdText(*this).GetText(),
                  GetClass()->m_pszName, static_cast<int>(CMapObject::GetHandle()),
                  FixpToText(m_pMap ? m_pMap->GetLogicTime() : TFixp{}).GetText());
    // When the whole map is being torn down the single removals are skipped; otherwise the object
    // must leave the AI registry, the map's list and the broadphase before it goes.
    if (m_pMap && !m_pMap->IsTearingDown()) {
        HandOverSounds();
        IGameObjectServices& kServices = IGameObjectServices::Get();
        if (kServices.HasAIRegistry(*this))
            kServices.AIObjectDestroying(*this);
        // RemoveObject moves the map's running cursor past this object.
        UnregisterFromMap();
        if (CQSAAB* pCollider = GetCollider())
            if (CQBroadphaseCollider* pBroadphase = MapBroadphase())
                pBroadphase->RemoveCollider(pCollider, false);
    }
    // Needed for the teardown path, where UnregisterFromMap was not called and the flag could
    // still be set.
    m_bRegistered = false;
    CMapObject::Done();
    // Comes after the base Done, which can therefore still use the logic root.
    DeleteLogicRoot();
}

// ------------------------------------------------------------ transforms

bool CGameObject::SetPos(const Vec3& p)
{
    const bool bSilent = IsSilent();
    if (!bSilent && NetLogEnabled() && GetSyncLogSwitch(SYNCLOG_DETAIL))
        LogPrintf("NET", "CWorldObject::SetPos: %s(%d), (%s, %s, %s)\r\n", GameObjectIdText(*this).GetText(),
                  static_cast<int>(CMapObject::GetHandle()), FixpToText(p.x).GetText(), FixpToText(p.y).GetText(),
                  FixpToText(p.z).GetText());
    const bool bStarted = (m_uStateWord & STATE_STARTED) != 0;
    // Refuses a point outside the map just for started, non-silent units that move below
    // MOVEMENT_FLY, and once logic time has begun. Placement at time zero, flyers and objects
    // without a movement controller pass. The map pointer is tested first because the later terms
    // dereference it.
    if (m_pMap && m_pMap->GetLogicTime() > 0 && !bSilent && bStarted && !MapContainsPoint(*m_pMap, p) &&
        IGameObjectServices::Get().IsUnit(*this) && GetMovementType(*this) < MOVEMENT_FLY)
        return false;
    // The AI is told before the move, so it can still read the old position from the object and
    // gets the new one as an argument.
    if (bStarted) {
        IGameObjectServices& kServices = IGameObjectServices::Get();
        if (kServices.HasAIRegistry(*this))
            kServices.AIObjectMoving(*this, p);
    }
    if (!CMapObject::SetPos(p))
        return false;
    // Reads back the position the base class settled on instead of using p, so the logic root
    // agrees with what GetPosition reports.
    if (m_pLogicRoot)
        m_pLogicRoot->SetTranslate(GetPosition());
    if (CQSAAB* pCollider = GetCollider()) {
        // Must follow the move, because the box is computed from the object's current centre.
        SetColliderBox(*pCollider);
        if (CQBroadphaseCollider* pBroadphase = MapBroadphase())
            pBroadphase->UpdateCollider(pCollider, false);
    }
    return true;
}

void CGameObject::SetZOffset(TFixp z)
{
    CMapObject::SetZOffset(z);
    if (m_pLogicRoot)
        m_pLogicRoot->SetTranslate(GetPosition());
}

void CGameObject::SetScale(TFixp s)
{
    CMapObject::SetScale(s);
    // Uses the stored m_xScale and not the argument, so the logic root matches whatever the base
    // class kept.
    if (m_pLogicRoot)
        m_pLogicRoot->SetScale(m_xScale);
}

void CGameObject::SetOrientation(const Mat3& m)
{
    // With an orientation controller the matrix becomes a request, and this call itself writes
    // neither the stored orientation nor the logic root. Callers must not expect GetRotation to
    // show the new value at once.
    if (COrientationController* pOrientation =
            static_cast<COrientationController*>(CWorldObject::GetOrientationController())) {
        // Asked before AddRequest, so the line is logged when no request was waiting and not again
        // for those added on top.
        if (!pOrientation->HasRequest())
            LogPrintf("NET", "SetOrientation, CGameObject::SetOrientation, \r\n");
        pOrientation->AddRequest(m);
        return;
    }
    CWorldObject::SetOrientation(m);
    if (m_pLogicRoot)
        m_pLogicRoot->SetRotate(m);
}

// Unlike SetOrientation this does not go through the orientation controller; the logic root turns
// immediately.
void CGameObject::ApplyLogicRotation(const Mat3& m)
{
    CWorldObject::ApplyLogicRotation(m);
    if (m_pLogicRoot)
        m_pLogicRoot->SetRotate(m);
}

// The logic root's local transform is the source of the rotation, so without a logic root the
// answer is the identity even if an orientation was set.
Mat3 CGameObject::GetRotation()
{
    return m_pLogicRoot ? m_pLogicRoot->GetLocal().m_Rotate : GameObjectIdentity();
}

Mat3 CGameObject::GetOrientation()
{
    return GetRotation();
}

Vec3 CGameObject::GetVelocity()
{
    if (CMovementController* pMove = static_cast<CMovementController*>(CWorldObject::GetMovementController()))
        return pMove->GetVelocity();
    return Vec3{};
}

// The result is a displacement and not a place: UpdateColliderBox adds it to the centre. That is
// why an object without a movement controller yields zero.
void CGameObject::GetPredictedPos(Vec3& out, TFixp xTime)
{
    if (CMovementController* pMove = static_cast<CMovementController*>(CWorldObject::GetMovementController()))
        out = pMove->PredictPosition(xTime);
    else
        out = Vec3{};
}

CQBroadphaseCollider* CGameObject::MapBroadphase() const
{
    // The broadphase belongs to CMap, so any other kind of map, or none, gives null and callers
    // skip the collider work.
    CMap* pMap = CMap::DynamicCast(m_pMap);
    return pMap ? pMap->GetCollider() : nullptr;
}

void CGameObject::SetColliderBox(CQSAAB& kBox)
{
    FixpBox k;
    UpdateColliderBox(k);
    kBox.m_vMin = Vec3{k.m_fMinX, k.m_fMinY, k.m_fMinZ};
    kBox.m_vMax = Vec3{k.m_fMaxX, k.m_fMaxY, k.m_fMaxZ};
}

// Builds one box around the object now and where it is predicted to be after a time of one. With
// centre (10, 5, 0), displacement (3, -2, 0), radius 1 and height 2, the second point is (13, 3,
// 0) and the box runs from (9, 2, -2) to (14, 6, 2). The height is applied both below and above
// the centre.
void CGameObject::UpdateColliderBox(FixpBox& kOut)
{
    Vec3 m;
    GetCenter(m);
    Vec3 kAhead;
    GetPredictedPos(kAhead, g_fixpOne);
    const Vec3 n = Vec3Add(m, kAhead);
    TFixp r, h;
    CWorldObject::GetSize(r);
    GetHeight(h);
    kOut.m_fMinX = FixpMin(m.x, n.x) - r;
    kOut.m_fMinY = FixpMin(m.y, n.y) - r;
    kOut.m_fMinZ = FixpMin(m.z, n.z) - h;
    kOut.m_fMaxX = (m.x > n.x ? m.x : n.x) + r;
    kOut.m_fMaxY = (m.y > n.y ? m.y : n.y) + r;
    kOut.m_fMaxZ = (m.z > n.z ? m.z : n.z) + h;
}

// ---------------------------------------------------------------- model

TModelData* CGameObject::LoadModel(const char* pszName, int iMode)
{
    TModelData* pModel = CWorldObject::LoadModel(pszName, iMode);
    if (!pModel || !pModel->GetRoot())
        return pModel;
    // A model that already has the wrapper keeps it; wrapping again would nest one CGameObjNode in
    // another and break the child layout GetNode relies on. The constructor makes the new node the
    // model's root.
    CGameObjNode* pNode = ::DynamicCast<CGameObjNode>(pModel->GetRoot());
    if (!pNode)
        pNode = new CGameObjNode(*pModel);
    pNode->Bind(this);
    // If the model does not define the variable, the node keeps its current rigid flag. A nonzero
    // value clears the flag.
    int iNotRigid = 0;
    if (pModel->m_spVars && pModel->m_spVars->GetInt(GameObjectKey(GOK_NOT_RIGID), iNotRigid))
        pNode->SetRigid(iNotRigid == 0);
    return pModel;
}

void CGameObject::ReleaseModel(TModelData* pModel)
{
    if (!pModel)
        return;
    // The scene node must let go of its owner before the model is released, or it could keep
    // pointing at this object.
    if (CGameObjNode* pNode = ::DynamicCast<CGameObjNode>(pModel->GetRoot()))
        pNode->Bind(nullptr);
    // The logic nodes must drop their links to scene nodes that are about to go. During a model
    // change this is left out, because OnModelChanged deletes the whole logic root.
    if (m_pLogicRoot && !(m_uChangeFlags & CHANGE_MODEL))
        m_pLogicRoot->UnbindSceneNodes();
    CWorldObject::ReleaseModel(pModel);
}

bool CGameObject::SetModelData(TModelData* pModel)
{
    // Has to run while the old model is still in place, since the base call replaces it.
    HandOverSounds();
    return CWorldObject::SetModelData(pModel);
}

bool CGameObject::InitModel(const CQSID& sidVariant)
{
    return CWorldObject::InitModel(sidVariant);
}

CQObject* CGameObject::OnModelChanging(TModelData* pNewModel)
{
    // Unbinds the outgoing model's node while m_pModel still refers to it. Setting the same model
    // again keeps the binding.
    if (pNewModel != m_pModel)
        if (CGameObjNode* pNode = GetGameObjNode())
            pNode->Bind(nullptr);
    return nullptr;
}

bool CGameObject::OnModelChanged(TModelData* pOldModel, CQObject* pToken)
{
    if (pOldModel != m_pModel) {
        // Copied by value before the old root is deleted, so position, rotation and scale carry
        // over to the new model. If the new model has no root there is nothing to receive them.
        const FixpTransform kCarried = m_pLogicRoot ? m_pLogicRoot->GetLocal() : IdentityFixpTransform();
        DeleteLogicRoot();
        if (NiNode* pRoot = GetRoot()) {
            m_pLogicRoot = static_cast<CGLRootNode*>(CGLNode::GetOrCreate(pRoot, nullptr, m_pModel));
            if (CGameObjNode* pNode = GetGameObjNode())
                pNode->Bind(this);
        }
        if (m_pLogicRoot)
            m_pLogicRoot->ForceTransform(kCarried);
    }
    return CMapObject::OnModelChanged(pOldModel, pToken);
}

bool CGameObject::RecloneModel()
{
    // With no model, no data store, no file name or a cached model there is nothing to clone, and
    // that counts as success.
    if (!m_pModel || !g_Data || m_pModel->m_strFileName.IsEmpty() || (m_pModel->m_uFlags & TModelData::FLAG_CACHED))
        return true;
    TModelData* pEntry = g_Data->GetModel(m_pModel->m_strFileName.GetText());
    TModelData* pClone = pEntry ? pEntry->Clone(0) : nullptr;
    if (!pClone)
        return true;
    // This clone does not pass through LoadModel, so the wrapping and binding done there are
    // repeated here before the model is set.
    CGameObjNode* pNode = ::DynamicCast<CGameObjNode>(pClone->GetRoot());
    if (!pNode && pClone->GetRoot())
        pNode = new CGameObjNode(*pClone);
    if (pNode)
        pNode->Bind(this);
    return SetModelData(pClone);
}

bool CGameObject::SetupModel()
{
    const bool bResult = CMapObject::SetupModel();
    // Trails are attached whatever the base setup returned; its result is passed on unchanged.
    AttachTrails();
    return bResult;
}

void CGameObject::BuildLogicRoot()
{
    DeleteLogicRoot();
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    CObjectDef* pDef = m_pDefinition;
    // The template fits the definition's own model only, so an object showing a different model
    // gets its hierarchy built from its scene nodes.
    if (pDef && pDef->m_pLogicTemplate && IsDefinitionModel(m_pModel, pDef))
        m_pLogicRoot = static_cast<CGLRootNode*>(pDef->m_pLogicTemplate->Clone(pRoot));
    else
        m_pLogicRoot = static_cast<CGLRootNode*>(CGLNode::GetOrCreate(pRoot, nullptr, m_pModel));
    // A fresh root starts with identity rotation and scale at the current position. This also
    // wipes any transform a template clone brought with it.
    FixpTransform kStart = IdentityFixpTransform();
    kStart.m_Translate = GetPosition();
    m_pLogicRoot->ForceTransform(kStart);
}

// Resets the pointer after the delete, so Done and the destructor can both call this, and an
// absent root is harmless.
void CGameObject::DeleteLogicRoot()
{
    delete m_pLogicRoot;
    m_pLogicRoot = nullptr;
}

bool CGameObject::OnModelReady()
{
    // A hierarchy already made for this model (a reload) keeps its rotation
    // and scale and takes the loaded position.
    if (m_pLogicRoot && GetRoot() && m_pLogicRoot->GetSceneNode() == GetRoot()) {
        FixpTransform kLocal = m_pLogicRoot->GetLocal();
        kLocal.m_Translate = GetPosition();
        m_pLogicRoot->ForceTransform(kLocal);
    } else {
        // No hierarchy yet, or one made for another scene root: it is rebuilt, and an earlier
        // rotation is not kept.
        BuildLogicRoot();
    }
    return CMapObject::OnModelReady();
}

CGLNode* CGameObject::GetGLNode(NiAVObject* pScene)
{
    if (!pScene)
        return nullptr;
    // Built on demand, so a logic node can be asked for before OnModelReady has run. If the model
    // has no root this still leaves null, and so does the result.
    if (!m_pLogicRoot)
        BuildLogicRoot();
    return m_pLogicRoot ? CGLNode::GetOrCreate(pScene, m_pLogicRoot, m_pModel) : nullptr;
}

NiAVObject* CGameObject::GetNode()
{
    CGameObjNode* pNode = GetGameObjNode();
    // The wrapper's child 0 is the inner node, and the inner node's child 0 is the model's own
    // root. Each level is checked, so a missing one gives null.
    NiNode* pInner = pNode && pNode->GetArrayCount() > 0 ? ::DynamicCast<NiNode>(pNode->GetAt(0)) : nullptr;
    return pInner && pInner->GetArrayCount() > 0 ? pInner->GetAt(0) : nullptr;
}

NiAVObject* CGameObject::GetSecondaryNode()
{
    CGameObjNode* pNode = GetGameObjNode();
    NiNode* pInner = pNode && pNode->GetArrayCount() > 0 ? ::DynamicCast<NiNode>(pNode->GetAt(0)) : nullptr;
    // The auxiliary node is the inner node's second child, so at least two slots are needed.
    return pInner && pInner->GetArrayCount() > 1 ? pInner->GetAt(1) : nullptr;
}

bool CGameObject::IsShown()
{
    CGameObjNode* pNode = GetGameObjNode();
    return pNode && pNode->IsShown();
}

// The flag lives in the node alone: without one the call has no effect and is not remembered for a
// later model.
void CGameObject::SetShown(bool bShown)
{
    if (CGameObjNode* pNode = GetGameObjNode())
        pNode->SetShown(bShown);
}

void CGameObject::SetNodeTag(int iTag)
{
    if (NiNode* pRoot = GetRoot())
        TraverseScene(pRoot, &TagNodes, nullptr, &iTag);
}

// ------------------------------------------------------------- per tick

void CGameObject::PostUpdate(float fTime)
{
    CMapObject::PostUpdate(fTime);
    m_fLastPostUpdate = fTime;
    // Off screen the world transform and bound still follow the moves.
    CGameObjNode* pNode = GetGameObjNode();
    if (pNode && !pNode->IsVisible()) {
        // The order matters: the world bound is derived from the world transform updated just
        // before it.
        pNode->UpdateWorldData();
        pNode->UpdateWorldBound();
    }
}

void CGameObject::UpdateVisible()
{
    UpdateVisible(m_pMap ? m_pMap->GetTime() : 0.0f);
}

void CGameObject::UpdateVisible(float fFrameTime)
{
    if (CGameObjNode* pNode = GetGameObjNode())
        pNode->FrameUpdate(fFrameTime);
    // Flash markers advance even when the object has no scene node.
    StepFlashMarkers(fFrameTime);
}

// The fixed-point phase entry points convert the time and call the CWorldObject float versions by
// qualified name, which bypasses any float override in a derived class.
int32_t CGameObject::UpdatePhase1(TFixp xTime)
{
    return CWorldObject::UpdatePhase1(GameObjectFloat(xTime));
}

// Goes through this class's own float overload, so the last update time and the off-screen node
// refresh are covered as well.
void CGameObject::PostUpdate(TFixp xTime)
{
    PostUpdate(GameObjectFloat(xTime));
}

int32_t CGameObject::UpdatePhase2(TFixp xTime)
{
    return CWorldObject::UpdatePhase2(GameObjectFloat(xTime));
}

int32_t CGameObject::UpdatePhase3(TFixp xTime)
{
    return CWorldObject::UpdatePhase3(GameObjectFloat(xTime));
}

// ------------------------------------------------------- checksum record

void CGameObject::DumpChecksum(CQVarObject& kOut, bool bVerbose)
{
    kOut.SetVar(GameObjectKey(GOK_CLASS), str(CQString(GetClass()->m_pszName)));
    kOut.SetVar(GameObjectKey(GOK_ID), str(m_pDefinition ? m_pDefinition->GetIdText() : CQString("")));
    kOut.SetVar(GameObjectKey(GOK_FACTION), char_(static_cast<int8_t>(GetFaction())));
    kOut.SetVar(GameObjectKey(GOK_SCALE), fixp(m_xScale));
    const Vec3& kPos = GetPosition();
    kOut.SetVar(GameObjectKey(GOK_POS_X), fixp(kPos.x));
    kOut.SetVar(GameObjectKey(GOK_POS_Y), fixp(kPos.y));
    kOut.SetVar(GameObjectKey(GOK_POS_Z), fixp(kPos.z));
    kOut.SetVar(GameObjectKey(GOK_HANDLE), int_(static_cast<int32_t>(CMapObject::GetHandle())));
    // Without a logic root the node keys are absent from the record altogether, not written as
    // zeros.
    if (m_pLogicRoot) {
        const FixpTransform kWorld = m_pLogicRoot->GetWorld();
        kOut.SetVar(GameObjectKey(GOK_NODE_POS_X), fixp(kWorld.m_Translate.x));
        kOut.SetVar(GameObjectKey(GOK_NODE_POS_Y), fixp(kWorld.m_Translate.y));
        kOut.SetVar(GameObjectKey(GOK_NODE_POS_Z), fixp(kWorld.m_Translate.z));
        TFixp xAngle{};
        Vec3 kAxis{};
        // Stores the world rotation as one angle and an axis, four values in place of the nine of
        // the matrix.
        Mat3ToAxisAngle(kWorld.m_Rotate, xAngle, kAxis);
        kOut.SetVar(GameObjectKey(GOK_NODE_ROT_ANGLE), fixp(xAngle));
        kOut.SetVar(GameObjectKey(GOK_NODE_ROT_X), fixp(kAxis.x));
        kOut.SetVar(GameObjectKey(GOK_NODE_ROT_Y), fixp(kAxis.y));
        kOut.SetVar(GameObjectKey(GOK_NODE_ROT_Z), fixp(kAxis.z));
        kOut.SetVar(GameObjectKey(GOK_GEOMETRY_CHECKSUM), fixp(TFixp{}));
    }
    // Numbers just the controllers that are dumped, from 1 and without gaps. With a list of A, a
    // removed B, C flagged kControllerNotDumped and D, A is saved under 1 and D under 2, so the
    // list order decides the keys.
    int n = 0;
    for (const TControllerEntry& kEntry : m_lstControllers) {
        if (kEntry.m_bRemoved || (kEntry.m_pController->GetFlags() & kControllerNotDumped))
            continue;
        ++n;
        if (CQVarObjectPtr spSub = kOut.GetChild(CQSID::FromNumber(n), true))
            kEntry.m_pController->Save(*spSub, bVerbose);
    }
}

// By default a unit is any object with a movement controller. SetPos combines this with the
// movement type to decide whether the map border applies.
bool IGameObjectServices::IsUnit(CGameObject& kObject)
{
    return kObject.CWorldObject::GetMovementController() != nullptr;
}

namespace
{
IGameObjectServices* s_pGameObjectServices = nullptr;
}

IGameObjectServices& IGameObjectServices::Get()
{
    // Created on the first call, so callers get a usable object even when no services were ever
    // set.
    static IGameObjectServices s_Defaults;
    return s_pGameObjectServices ? *s_pGameObjectServices : s_Defaults;
}

// Keeps the pointer without owning it, so the services must outlive their use here. Passing null
// brings the defaults back.
void IGameObjectServices::SetCurrent(IGameObjectServices* pServices)
{
    s_pGameObjectServices = pServices;
}

QCLASS_REGISTER(CGameObject, CMapObject)
