#include "Src/Common/World/AsyncGameObjects.h"

#include <cmath>
#include <numbers>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapMinimap.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarList.h"

CFOWProxyGameObject::CFOWProxyGameObject()
{
    // Unlike other game objects the proxy is a target for the mouse.
    m_iMouseTarget = 0;
}

bool CFOWProxyGameObject::Start()
{
    if (!CGameObject::Start())
        return false;
    SetPinned(true);
    RegisterInMap();
    if (m_pMap && m_pMap->GetMinimap())
        AddMinimapActor(*m_pMap->GetMinimap(), this);
    return true;
}

void CFOWProxyGameObject::Done()
{
    // Takes back the minimap entry made by Start before the base class winds down.
    if (m_pMap && m_pMap->GetMinimap())
        RemoveMinimapActor(*m_pMap->GetMinimap(), this);
    CGameObject::Done();
}

int32_t CFOWProxyGameObject::UpdatePhase2(TFixp xTime)
{
    // ClearFadedOut only sets the flag. The changed result waits for this update, so the proxy is
    // not torn down inside that call.
    if (m_bDead)
        return 4;
    return CAsyncGameObject::UpdatePhase2(xTime);
}

void CFOWProxyGameObject::ClearFadedOut()
{
    m_uChangeFlags &= ~uint32_t(CHANGE_FADED_OUT);
    m_bDead = true;
    // The actor may be gone by now; then only the proxy ends.
    if (CMapObject* pSource = CMapObject::DynamicCast(m_hSource ? FindObjectByID(m_hSource) : nullptr))
        pSource->ClearFadedOut();
    // With the handle cleared a second call no longer reaches the actor.
    m_hSource = 0;
}

void CFOWProxyGameObject::GetSelectionColor(float* pfOut)
{
    for (int i = 0; i < 3; ++i)
        pfOut[i] = m_afColor[i];
}

// ------------------------------------------------------------ the beam

namespace
{
// The first geometry below the object, depth first through scene nodes.
NiGeometry* FirstGeometry(NiAVObject* pObject)
{
    // Also covers empty child slots, which the loop below passes on untested.
    if (!pObject)
        return nullptr;
    if (NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject))
        return pGeometry;
    NiNode* pNode = ::DynamicCast<NiNode>(pObject);
    if (!pNode)
        return nullptr;
    for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
        if (NiGeometry* pGeometry = FirstGeometry(pNode->GetAt(i)))
            return pGeometry;
    return nullptr;
}

// Logic time as float seconds. Without a map it is 0, so a life time then counts from zero.
float LogicSeconds(BaseMap* pMap)
{
    return pMap ? FixpDetail::ToFloat(pMap->GetLogicTime()) : 0.0f;
}
}  // namespace

CP2PGameObject::CP2PGameObject()
{
    // Presentation only: the application's generator, never the map's.
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    CQRandom* pRandom = pMap ? pMap->GetRuntimeRandom() : nullptr;
    // A random phase within one full sine period keeps beams of equal time scale from wobbling in
    // step. Without a map or generator the phase stays 0.
    if (pRandom)
        m_fNoisePhase = RandomFloat(*pRandom, 0.0f, 2.0f * std::numbers::pi_v<float>);
}

CP2PGameObject::~CP2PGameObject() = default;

CMapObject* CP2PGameObject::EndObject(uint32_t hObject)
{
    return hObject ? CMapObject::DynamicCast(FindObjectByID(hObject)) : nullptr;
}

bool CP2PGameObject::Start()
{
    if (!CGameObject::Start())
        return false;
    CQString strStart, strEnd;
    NiNode* pRoot = m_pModel ? m_pModel->GetRoot() : nullptr;
    // Both names are required: a definition that lacks one fails the start, as does a name that
    // fits no node of the model.
    if (!pRoot || !GetStr(strStart, CQSID("p2p_src_attach_point", true)) ||
        !GetStr(strEnd, CQSID("p2p_dst_attach_point", true)))
        return false;
    m_spStartAttach = ::DynamicCast<NiNode>(pRoot->GetObjectByName(strStart.GetText()));
    m_spEndAttach = ::DynamicCast<NiNode>(pRoot->GetObjectByName(strEnd.GetText()));
    if (!m_spStartAttach || !m_spEndAttach)
        return false;
    int iRotate = 1;
    if (GetInt(CQSID("p2p_rotate_attach_points", true), iRotate))
        m_bRotateAttachPoints = iRotate != 0;
    GetFloat2(CQSID("p2p_size", true), m_afSize);
    // One nonzero size is enough to turn tiling on. A model without geometry leaves m_spTexturing
    // null, and UpdateBeam then skips the texture part.
    if (m_afSize[0] != 0.0f || m_afSize[1] != 0.0f) {
        if (NiGeometry* pGeometry = FirstGeometry(pRoot))
            m_spTexturing = static_cast<NiTexturingProperty*>(pGeometry->GetPropertyByType(NiProperty::TEXTURING));
        // From here on UpdateBeam changes this model's texture transform and controller
        // frequencies to suit the length of one beam.
        m_pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
    }
    GetFloat2(CQSID("p2p_sin_noise_time_scale", true), m_afNoiseTimeScale);
    // The data gives degrees and the sine needs radians: 90 becomes about 1.571. The zero defaults
    // need no conversion.
    if (GetFloat2(CQSID("p2p_sin_noise_angle", true), m_afNoiseAngle))
        for (float& fAngle : m_afNoiseAngle)
            fAngle = fAngle * std::numbers::pi_v<float> / 180.0f;
    // An attachment name that stays empty makes ReattachEnd and Done leave that end alone.
    GetStr(m_strSourceAttachment, CQSID("p2p_src_attach", true));
    GetStr(m_strDestinationAttachment, CQSID("p2p_dst_attach", true));
    RegisterInMap();
    return true;
}

void CP2PGameObject::Done()
{
    // The attachments hang on the end objects, not on the beam, so they would outlive it unless
    // removed here. The table refers to the members and copies no strings.
    const struct
    {
        uint32_t h;
        const CQString& strAttachment;
        const CQString& strNode;
    } aEnds[2] = {{m_hSource, m_strSourceAttachment, m_strSourceNode},
                  {m_hDestination, m_strDestinationAttachment, m_strDestinationNode}};
    for (const auto& kEnd : aEnds) {
        CMapObject* pObject = EndObject(kEnd.h);
        if (!pObject || kEnd.strAttachment.IsEmpty())
            continue;
        if (auto* pAttachments = static_cast<CAttachmentsController*>(pObject->GetAttachments(false)))
            pAttachments->RemoveByNode(kEnd.strNode.GetText(), false);
    }
    CGameObject::Done();
}

int32_t CP2PGameObject::UpdatePhase2(TFixp xTime)
{
    // The comparison is strict: a life of 2 seconds set at time 10 still runs at 12 and ends with
    // the first update after it.
    if (m_fEndTime != FLT_MAX && m_fEndTime < FixpDetail::ToFloat(xTime))
        return 4;
    return CAsyncGameObject::UpdatePhase2(xTime);
}

void CP2PGameObject::PostUpdate(float fTime)
{
    CGameObject::PostUpdate(fTime);
    // The beam is placed after the base class's update, so the attach nodes keep the pose given
    // here.
    UpdateBeam(fTime);
}

void CP2PGameObject::SetEndPointsF(float fStartX, float fStartY, float fStartZ, float fEndX, float fEndY,
                                   float fEndZ)
{
    // A point set here lasts only while no live object stands at that end; UpdateBeam overwrites
    // it otherwise.
    m_kStart = Point3(fStartX, fStartY, fStartZ);
    m_kEnd = Point3(fEndX, fEndY, fEndZ);
}

void CP2PGameObject::SetEndPoints(Point3 kStart, Point3 kEnd)
{
    m_kStart = kStart;
    m_kEnd = kEnd;
}

void CP2PGameObject::SetLifeTime(float fSeconds)
{
    // FLT_MAX is stored as it is because UpdatePhase2 recognises an endless beam by comparing with
    // exactly that value.
    m_fEndTime = fSeconds == FLT_MAX ? FLT_MAX : LogicSeconds(m_pMap) + fSeconds;
}

NiAVObject* CP2PGameObject::FindEndNode(CMapObject& kObject, const CQString& strNode, bool bMarkChain)
{
    NiNode* pRoot = kObject.GetModel() ? kObject.GetModel()->GetRoot() : nullptr;
    NiAVObject* pNode = pRoot ? ::DynamicCast<NiNode>(pRoot->GetObjectByName(strNode.GetText())) : nullptr;
    if (!bMarkChain)
        return pNode;
    // UpdateBeam reads the node's world position, which depends on each link above it. A node is
    // marked before it is tested, so the object's own node is included and the walk does not go on
    // into the scene above.
    for (NiAVObject* pAt = pNode; pAt; pAt = pAt->GetParent()) {
        pAt->SetSelectiveUpdate(true);
        if (FindWorldObjectForNode(pAt, true))
            break;
    }
    return pNode;
}

void CP2PGameObject::SetEnds(uint32_t hSource, uint32_t hDestination, const char* pszSourceNode,
                             const char* pszDestinationNode)
{
    m_hSource = hSource;
    m_hDestination = hDestination;
    m_strSourceNode = CQString(pszSourceNode ? pszSourceNode : "");
    m_strDestinationNode = CQString(pszDestinationNode ? pszDestinationNode : "");
    // The nodes found here are only marked; ReattachEnd is what stores them.
    if (CMapObject* pSource = EndObject(m_hSource))
        FindEndNode(*pSource, m_strSourceNode, true);
    if (CMapObject* pDestination = EndObject(m_hDestination))
        FindEndNode(*pDestination, m_strDestinationNode, true);
    // On the first call the remembered model names are still empty, so an end with a named model
    // counts as changed and is attached at once.
    UpdateBeam(LogicSeconds(m_pMap));
}

void CP2PGameObject::ReattachEnd(CMapObject* pObject, CQString& strModelName, const CQString& strNode,
                                 RefPtr<NiAVObject>& spNode, const CQString& strAttachment, CQVarObject* pVars)
{
    if (!pObject)
        return;
    // Stored even if the node turns out to be missing. Otherwise UpdateBeam would see a changed
    // model and come back here every frame; instead the beam runs to the object's centre.
    strModelName = pObject->GetModelName();
    spNode = FindEndNode(*pObject, strNode, false);
    if (strAttachment.IsEmpty())
        return;
    auto* pAttachments = static_cast<CAttachmentsController*>(pObject->GetAttachments(true));
    if (!pAttachments)
        return;
    // Removed first, so that repeated calls do not pile up models on the node.
    pAttachments->RemoveByNode(strNode.GetText(), false);
    pAttachments->AttachModel(strNode.GetText(), strAttachment.GetText(), pVars, nullptr);
}

void CP2PGameObject::Reattach()
{
    CQVarObjectPtr spVars(new CQVarList);
    spVars->SetInt(CQSID("no_orientation", true), 1);
    ReattachEnd(EndObject(m_hSource), m_strSourceModel, m_strSourceNode, m_spSourceNode, m_strSourceAttachment,
                spVars.Get());
    ReattachEnd(EndObject(m_hDestination), m_strDestinationModel, m_strDestinationNode, m_spDestinationNode,
                m_strDestinationAttachment, spVars.Get());
}

void CP2PGameObject::PlaceAttachNode(NiAVObject& kNode, const Point3& kPoint, const Matrix3* pRotation)
{
    // Without a parent this stays the default transform. With one, the inverse turns world into
    // local space: under an unrotated parent at x = 10 with scale 2, the point x = 14 becomes -5 +
    // 0.5 * 14 = 2, and 10 + 2 * 2 gives 14 again.
    Transform kToLocal;
    if (NiNode* pParent = kNode.GetParent())
        kToLocal = pParent->GetWorldTransform().Invert();
    kNode.SetWorldTranslate(kPoint);
    kNode.SetTranslate(kToLocal.m_Translate + kToLocal.m_fScale * (kToLocal.m_Rotate * kPoint));
    // The parent's rotation is taken out of the wanted world rotation. A null rotation leaves the
    // node turned as it was.
    if (pRotation)
        kNode.SetRotate(kToLocal.m_Rotate * *pRotation);
}

void CP2PGameObject::UpdateBeam(float fTime)
{
    CMapObject* pSource = EndObject(m_hSource);
    CMapObject* pDestination = EndObject(m_hDestination);
    // A change at one end reattaches both. This comes before the positions are read, since it
    // replaces the nodes they are read from.
    if ((pSource && !pSource->GetModelName().Equals(m_strSourceModel.GetText())) ||
        (pDestination && !pDestination->GetModelName().Equals(m_strDestinationModel.GetText())))
        Reattach();
    Vec3 kCenter;
    if (pSource) {
        if (m_spSourceNode) {
            m_kStart = m_spSourceNode->GetWorldTranslate();
        } else {
            pSource->GetCenter(kCenter);
            m_kStart = ScenePoint(kCenter);
        }
    }
    if (pDestination) {
        if (m_spDestinationNode) {
            m_kEnd = m_spDestinationNode->GetWorldTranslate();
        } else {
            pDestination->GetCenter(kCenter);
            m_kEnd = ScenePoint(kCenter);
        }
    }
    // The end points above are kept up to date even when there are no attach nodes to place.
    if (!m_spStartAttach || !m_spEndAttach)
        return;

    bool bRotate = false;
    Matrix3 kStartRotation, kEndRotation;
    if (m_bRotateAttachPoints) {
        const Point3& s = m_kStart;
        const Point3& t = m_kEnd;
        Point3 d = t - s;
        // The sideways axis, level and square to the beam. A vertical beam or ends at one point
        // leave no such axis; the nodes are then moved but not turned.
        const Point3 u = Point3::UnitCross(Point3::UNIT_Z, d);
        if (u.Length() > 0.0001f) {
            bRotate = true;
            const Point3 w = Point3::UnitCross(d, u);
            d.Unitize();
            Matrix3 kBase;
            // Lays the model's Y axis along the beam. A beam along +Y gives u = (-1, 0, 0) and w =
            // (0, 0, 1), hence the identity.
            kBase.SetColumns(-u, d, w);
            float afEye[3];
            IGameObjectServices::Get().GetCameraPosition(afEye);
            const Point3 e(afEye[0], afEye[1], afEye[2]);
            // The normal of the plane through the eye and both ends is square to the beam, as w
            // is. The angle between them plus a quarter turn is the roll about the beam: with the
            // eye straight above a level beam, 90 + 90 = 180 degrees.
            const Point3 n = Point3::UnitCross(t - e, s - e);
            const float fTurn = std::acos(n.Dot(w)) + std::numbers::pi_v<float> / 2.0f;
            Matrix3 kFace;
            kFace.MakeRotation(fTurn, d);
            Matrix3* apOut[2] = {&kStartRotation, &kEndRotation};
            // Each end has its own noise settings, index 0 for the start and 1 for the end. The
            // wobble swings about w between minus and plus the noise angle, and a time scale of 2
            // repeats it about every 3.14 seconds.
            for (int i = 0; i < 2; ++i) {
                Matrix3 kNoise;
                if (m_afNoiseTimeScale[i] != 0.0f)
                    kNoise.MakeRotation(std::sin(fTime * m_afNoiseTimeScale[i] + m_fNoisePhase) * m_afNoiseAngle[i],
                                        w);
                *apOut[i] = kFace * kNoise * kBase;
            }
        }
    }
    PlaceAttachNode(*m_spStartAttach, m_kStart, bRotate ? &kStartRotation : nullptr);
    PlaceAttachNode(*m_spEndAttach, m_kEnd, bRotate ? &kEndRotation : nullptr);

    NiTexturingProperty::Map* pBase = m_spTexturing ? m_spTexturing->GetBaseMap() : nullptr;
    if (TextureTransform* pTransform = pBase ? pBase->GetTextureTransform() : nullptr) {
        // A beam 12 long with a size of 4 scales the texture by 3, and its controllers run at a
        // frequency of 1/3. An unset size leaves that axis at 1; when both are set the second
        // decides the frequency.
        const float fLength = (m_kEnd - m_kStart).Length();
        const float fScaleU = m_afSize[0] != 0.0f ? fLength / m_afSize[0] : 1.0f;
        const float fScaleV = m_afSize[1] != 0.0f ? fLength / m_afSize[1] : 1.0f;
        // Ends at one point would make the frequency infinite: it is kept.
        const float fTiles = m_afSize[1] != 0.0f ? fScaleV : fScaleU;
        for (NiTimeController* pController = m_spTexturing->GetControllers(); pController && fTiles != 0.0f;
             pController = pController->GetNext())
            pController->SetFrequency(1.0f / fTiles);
        pTransform->SetScale(Point2(fScaleU, fScaleV));
        if (m_pModel && m_pModel->GetRoot())
            m_pModel->GetRoot()->UpdateProperties();
    }

    if (NiNode* pRoot = m_pModel ? m_pModel->GetRoot() : nullptr) {
        // Downward first, so the nodes below take over the new local transforms; the parents and
        // the captured bound then build on the result.
        pRoot->UpdateDownward(fTime, false);
        if (NiNode* pParent = pRoot->GetParent())
            pParent->UpdateUpward();
        pRoot->CaptureModelBound();
    }
}

QCLASS_REGISTER(CAsyncGameObject, CGameObject)
QCLASS_REGISTER(CFOWProxyGameObject, CAsyncGameObject)
QCLASS_REGISTER(CP2PGameObject, CAsyncGameObject)
