/*
 * Draws ribbons behind a moving emitter node or behind the particles of a particle system. The
 * controller reads its parameters once in Attach, builds a template geometry, and in phase 2 feeds
 * world positions to one trail per slot. A trail keeps its points oldest first, drops those past
 * their lifetime and writes the rest as named extra data, since the strip's vertices themselves
 * never move. When a particle or the owner goes, the trail passes to a proxy map object, which
 * goes on ageing it until no points are left.
 */
#include "Src/Game/Presentation/Trails.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "engine/scene/NiZBufferProperty.h"
#include "engine/scene/TexturePrefs.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneCopy.h"

namespace
{
// Turns a lifetime in seconds into a number of points: 1 second gives 20 points.
const float TRAIL_STEP_SECONDS = 0.05f;
const int32_t TRAIL_RENDER_GROUP = 20;

void SetTrailExtra(NiAVObject& kObject, const char* pszName, NiExtraData* pData)
{
    // Removing the old entry first makes a repeated write replace the value; the point data is
    // written anew on every update.
    const CQSID sidName(pszName, true);
    kObject.RemoveExtraData(sidName);
    kObject.AddExtraDataNamed(sidName, pData);
}

// pbFound lets the caller tell a missing parameter from one that happens to equal the default.
float TrailFloatParam(CQVarObject& kParams, const std::string& strName, float fDefault, bool* pbFound = nullptr)
{
    FLOAT kValue;
    const bool bFound = kParams.GetVar(CQSID(strName.c_str(), true), kValue);
    if (pbFound)
        *pbFound = bFound;
    return bFound ? kValue.m_fValue : fDefault;
}

int TrailIntParam(CQVarObject& kParams, const char* pszName, int iDefault)
{
    int_ kValue;
    return kParams.GetVar(CQSID(pszName, true), kValue) ? kValue.m_iValue : iDefault;
}

float& TrailChannel(ColorA& k, int c)
{
    return c == 0 ? k.r : (c == 1 ? k.g : (c == 2 ? k.b : k.a));
}

// Searches depth first and returns the first geometry met, so the order of children decides when a
// model has several.
NiGeometry* FindTrailGeometry(NiAVObject* pObject)
{
    if (!pObject)
        return nullptr;
    if (NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject))
        return pGeometry;
    if (NiNode* pNode = ::DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
            if (NiGeometry* pFound = FindTrailGeometry(pNode->GetAt(i)))
                return pFound;
    return nullptr;
}

// The default template: a white unit quad from (0, 0, 0) to (1, 1, 0).
NiGeometry* MakeTrailQuad()
{
    Point3* pVertices = NewSceneArray<Point3>(4);
    ColorA* pColors = NewSceneArray<ColorA>(4);
    for (int i = 0; i < 4; i++)
    {
        // The two bits of i are the corner's x and y: i = 2 gives (0, 1, 0) and i = 3 gives (1, 1,
        // 0). The two triangles below share the edge from 1 to 2.
        pVertices[i] = Point3(static_cast<float>(i & 1), static_cast<float>(i >> 1), 0.0f);
        pColors[i] = ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    }
    uint16_t* pusList = NewSceneArray<uint16_t>(6);
    const uint16_t ausList[6] = {0, 1, 2, 2, 1, 3};
    std::copy(ausList, ausList + 6, pusList);
    return new NiTriShape(new NiTriShapeData(4, pVertices, nullptr, pColors, nullptr, 0, 0, 2, pusList));
}

NiAVObject* FindTrailNode(NiAVObject* pObject, const char* pszName)
{
    if (!pObject)
        return nullptr;
    if (pObject->GetName() && std::string(pObject->GetName()) == pszName)
        return pObject;
    if (NiNode* pNode = ::DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
            if (NiAVObject* pFound = FindTrailNode(pNode->GetAt(i), pszName))
                return pFound;
    return nullptr;
}
} // namespace

// ----------------------------------------------------------------- CTrail

CTrail::CTrail()
{
    m_akKeys[0] = {0.0f, ColorA(1.0f, 1.0f, 1.0f, 1.0f)};
    m_akKeys[1] = {63.0f, ColorA(1.0f, 1.0f, 1.0f, 1.0f)};
}

CTrail::~CTrail()
{
    // FollowPoints hangs the root under a terrain patch's node, so it has to be taken out here or
    // the ribbon would stay in the scene.
    if (m_spRoot && m_spRoot->GetParent())
        m_spRoot->GetParent()->DetachChild(m_spRoot);
}

void CTrail::SetupStrip(NiGeometry* pTemplate, float fStartWidth, float fEndWidth, float fTexRatio)
{
    m_fStartWidth = fStartWidth;
    m_fEndWidth = fEndWidth;
    m_fTexRatio = fTexRatio;
    Point3* pVertices = NewSceneArray<Point3>(TRAIL_STRIP_VERTICES);
    Point2* pTextures = NewSceneArray<Point2>(2 * TRAIL_STRIP_VERTICES);
    uint16_t* pusList = NewSceneArray<uint16_t>(3 * TRAIL_STRIP_TRIANGLES);
    // A slot owns two vertices that differ only in the sign of y, and its index is the texture's
    // u: slot 3 has vertices 6 and 7 with u = 3. The real place of a slot comes from
    // "vTrailPoints". The second texture set repeats the index with v = 0 on both sides.
    for (int i = 0; i < TRAIL_POINT_SLOTS; i++)
    {
        pVertices[2 * i] = Point3(0.0f, -1.0f, 0.0f);
        pVertices[2 * i + 1] = Point3(0.0f, 1.0f, 0.0f);
        pTextures[2 * i] = Point2(static_cast<float>(i), 0.0f);
        pTextures[2 * i + 1] = Point2(static_cast<float>(i), 1.0f);
        pTextures[TRAIL_STRIP_VERTICES + 2 * i] = Point2(static_cast<float>(i), 0.0f);
        pTextures[TRAIL_STRIP_VERTICES + 2 * i + 1] = Point2(static_cast<float>(i), 0.0f);
    }
    for (int i = 0; i + 1 < TRAIL_POINT_SLOTS; i++)
    {
        // Two triangles fill the gap between neighbouring slots. For i = 1, a is 2 and they are
        // (2, 3, 5) and (2, 5, 4). As gaps are laid out in slot order, drawing the first few
        // triangles covers exactly the filled slots.
        const uint16_t a = static_cast<uint16_t>(2 * i);
        uint16_t* p = pusList + 6 * i;
        p[0] = a, p[1] = static_cast<uint16_t>(a + 1), p[2] = static_cast<uint16_t>(a + 3);
        p[3] = a, p[4] = static_cast<uint16_t>(a + 3), p[5] = static_cast<uint16_t>(a + 2);
    }
    m_pShape = new NiTriShape(new NiTriShapeDynamicData(TRAIL_STRIP_VERTICES, pVertices, nullptr, nullptr, pTextures, 2, 0,
                                                 TRAIL_STRIP_TRIANGLES, pusList));
    if (pTemplate)
    {
        m_pShape->SetShader(pTemplate->GetShader());
        m_pShape->SetRenderClass(pTemplate->GetRenderClass());
        CopyProperties(m_pShape, pTemplate, true);
        CopyExtraData(m_pShape, pTemplate, true);
    }
    else
        m_pShape->SetRenderClass(TRAIL_RENDER_GROUP);
    // Written after the template's extra data is copied, so the strip's own values replace any of
    // the same name.
    SetTrailExtra(*m_pShape, "fWidth", new NiFloatExtraData(fStartWidth));
    SetTrailExtra(*m_pShape, "fMaxWidth", new NiFloatExtraData(fEndWidth));
    SetTrailExtra(*m_pShape, "rs_vc", new NiIntegerExtraData(TRAIL_STRIP_VERTICES));
    SetTrailExtra(*m_pShape, "rs_tc", new NiIntegerExtraData(TRAIL_STRIP_TRIANGLES));
    m_spRoot = new NiNode;
    m_spRoot->AttachChild(m_pShape);
    WriteShaderValues();
    // The keys may have been set before the shape existed; passing the own array skips the copy
    // and only writes the colours to the new shape.
    SetColorKeys(m_iKeyCount, m_akKeys);
}

void CTrail::SetTiming(bool bSimpleTime, float fTtl, float fPointMinDistance)
{
    m_bSimpleTime = bSimpleTime;
    m_fTtl = fTtl;
    m_fMinDistanceSquared = fPointMinDistance * fPointMinDistance;
    // In simple time the lifetime is counted in updates, one point for each, so a lifetime of 30
    // gives 30 points. Otherwise it is in seconds and is divided by the step.
    const float fPoints = bSimpleTime ? fTtl : fTtl / TRAIL_STEP_SECONDS;
    // The slots bound the count; a lifetime below one point still keeps one.
    SetMaxPoints(static_cast<uint32_t>(std::clamp(fPoints, 1.0f, static_cast<float>(TRAIL_POINT_SLOTS))));
}

void CTrail::SetMaxPoints(uint32_t n)
{
    m_uMaxPoints = std::clamp<uint32_t>(n, 1u, TRAIL_POINT_SLOTS);
    // AddPoint keeps the count below the maximum: one slot stays free for
    // the predicted point.
    if (m_uPointCount + 1 > m_uMaxPoints)
        RemoveOldest(m_uPointCount + 1 - m_uMaxPoints);
    // Stretches the last key to the new length, so that the default keys span the whole trail.
    // Keys that have their own times must therefore be set after this call, as CreateTrail does.
    if (m_bSimpleTime && m_iKeyCount > 0)
        m_akKeys[m_iKeyCount - 1].m_fTime = static_cast<float>(m_uMaxPoints);
}

void CTrail::SetColorKeys(int n, const TTrailKey* pKeys)
{
    m_iKeyCount = std::clamp(n, 0, static_cast<int>(TRAIL_MAX_KEYS));
    // The caller may pass the member array itself, which needs no copy. Without a shape the keys
    // are only stored, and SetupStrip writes them later.
    if (pKeys != m_akKeys)
        for (int i = 0; i < m_iKeyCount; i++)
            m_akKeys[i] = pKeys[i];
    if (!m_pShape)
        return;
    float afColors[4 * TRAIL_MAX_KEYS] = {};
    for (int i = 0; i < m_iKeyCount; i++)
    {
        afColors[4 * i] = m_akKeys[i].m_kColor.r;
        afColors[4 * i + 1] = m_akKeys[i].m_kColor.g;
        afColors[4 * i + 2] = m_akKeys[i].m_kColor.b;
        afColors[4 * i + 3] = m_akKeys[i].m_kColor.a;
    }
    // Only the colours go to the shader. The key times stay here, where KeyPosition turns a
    // point's age into a position among the colours.
    SetTrailExtra(*m_pShape, "cColors", new NiFloatsExtraData(static_cast<uint32_t>(4 * m_iKeyCount), afColors));
}

void CTrail::AddPoint(const Point3& kPosition, float fTime)
{
    // Simple time ignores the caller's time and counts calls instead. The clock advances even when
    // the new point is too close to be added, so a resting emitter's trail still ages away.
    if (m_bSimpleTime)
        fTime = m_fCurrentTime + 1.0f;
    m_fCurrentTime = fTime;
    bool bAdd = m_uPointCount == 0;
    if (!bAdd)
    {
        const Point3 d = kPosition - m_akPoints[m_uPointCount - 1];
        bAdd = d.x * d.x + d.y * d.y + d.z * d.z >= m_fMinDistanceSquared;
    }
    if (bAdd)
    {
        // Makes room before storing: with a maximum of 10 and 9 points held, the oldest goes and
        // the count ends at 9 again.
        if (m_uPointCount + 1 >= m_uMaxPoints)
            RemoveOldest(1);
        m_akPoints[m_uPointCount] = kPosition;
        m_afTimes[m_uPointCount] = fTime;
        m_uPointCount++;
        if (m_uPointCount >= 2 && m_uPointCount < TRAIL_POINT_SLOTS)
        {
            // The predicted point continues the last step in a straight line: x of 10 and then 14
            // predicts 18. It lies just past the counted points, is overwritten by the next real
            // one, and is sent to the shader without being drawn as a point of its own.
            m_akPoints[m_uPointCount] = m_akPoints[m_uPointCount - 1] * 2.0f - m_akPoints[m_uPointCount - 2];
            m_afTimes[m_uPointCount] = fTime;
        }
    }
    PostUpdate(m_fCurrentTime);
}

void CTrail::RemoveOldest(uint32_t n)
{
    if (n < m_uPointCount)
    {
        // The predicted point after the newest moves down too.
        const uint32_t uKeep = std::min<uint32_t>(m_uPointCount - n + 1, TRAIL_POINT_SLOTS - n);
        std::copy(m_akPoints + n, m_akPoints + n + uKeep, m_akPoints);
        std::copy(m_afTimes + n, m_afTimes + n + uKeep, m_afTimes);
        m_uPointCount -= n;
        // Counts the points that have left the front, so that WriteShaderValues can shift the
        // texture by as much as the remaining points changed slots.
        m_fTextureOffset += static_cast<float>(n);
        return;
    }
    // Nothing remains, so the predicted point is cleared as well. This also handles a call on an
    // empty trail.
    std::fill(m_akPoints, m_akPoints + TRAIL_POINT_SLOTS, Point3(0.0f, 0.0f, 0.0f));
    std::fill(m_afTimes, m_afTimes + TRAIL_POINT_SLOTS, 0.0f);
    m_uPointCount = 0;
}

// Gives the key index plus the fraction of the way to the next key. With keys at 0, 10 and 30, an
// age of 15 gives 1 + 5 / 20 = 1.25, and 30 or more gives 2. The cap of 0.9999 keeps the fraction
// from reaching the next index. Two keys at the same time form an empty range that never matches,
// so the division is never by zero.
float CTrail::KeyPosition(float fAge) const
{
    if (m_iKeyCount <= 0)
        return 0.0f;
    for (int i = 0; i + 1 < m_iKeyCount; i++)
        if (m_akKeys[i].m_fTime <= fAge && fAge < m_akKeys[i + 1].m_fTime)
            return static_cast<float>(i) +
                   std::min((fAge - m_akKeys[i].m_fTime) / (m_akKeys[i + 1].m_fTime - m_akKeys[i].m_fTime), 0.9999f);
    return fAge < m_akKeys[0].m_fTime ? 0.0f : static_cast<float>(m_iKeyCount - 1);
}

void CTrail::PostUpdate(float fTime)
{
    m_fCurrentTime = fTime;
    uint32_t uAged = 0;
    // Points lie oldest first, so the count stops at the first one still young enough. An age
    // equal to the lifetime is already too old: with a lifetime of 2 at time 10, a point from 8
    // goes and one from 9 stays.
    while (uAged < m_uPointCount && fTime - m_afTimes[uAged] >= m_fTtl)
        uAged++;
    if (uAged)
        RemoveOldest(uAged);
    WriteShaderValues();
}

void CTrail::WriteShaderValues()
{
    if (!m_pShape)
        return;
    auto* pData = static_cast<NiTriShapeData*>(m_pShape->GetModelData());
    const uint32_t uPoints = m_uPointCount;
    // Five points draw 10 vertices and 8 triangles. The test for two points also keeps the
    // unsigned subtraction from wrapping when the trail is empty.
    pData->SetActiveVertexCount(static_cast<uint16_t>(2 * uPoints));
    pData->SetActiveTriangleCount(static_cast<uint16_t>(uPoints >= 2 ? 2 * uPoints - 2 : 0));
    m_pShape->SetAppCulled(uPoints < 2 || m_bHidden);
    float afPoints[4 * TRAIL_POINT_SLOTS] = {};
    // Runs to the maximum and not just to the count, so that the predicted point behind the newest
    // is sent too. The fourth value is the point's place among the colour keys; slots past the
    // count get 0. The array has the full size whatever the maximum is.
    for (uint32_t i = 0; i < m_uMaxPoints; i++)
    {
        afPoints[4 * i] = m_akPoints[i].x;
        afPoints[4 * i + 1] = m_akPoints[i].y;
        afPoints[4 * i + 2] = m_akPoints[i].z;
        afPoints[4 * i + 3] = i < uPoints ? KeyPosition(m_fCurrentTime - m_afTimes[i]) : 0.0f;
    }
    SetTrailExtra(*m_pShape, "vTrailPoints", new NiFloatsExtraData(4 * TRAIL_POINT_SLOTS, afPoints));
    SetTrailExtra(*m_pShape, "fPoints", new NiFloatExtraData(static_cast<float>(uPoints)));
    // The texture stays fixed to the points as old ones go.
    auto* pTexturing = static_cast<NiTexturingProperty*>(m_pShape->GetPropertyByType(NiProperty::TEXTURING));
    NiTexturingProperty::Map* pBase = pTexturing ? pTexturing->GetBaseMap() : nullptr;
    if (TextureTransform* pTransform = pBase ? pBase->GetTextureTransform() : nullptr)
    {
        // With a ratio of 1 and a maximum of 21, a slot is 0.05 of the texture long. After three
        // points have gone the offset is 0.15, which is how far the others moved down. A maximum
        // of 1 would divide by zero and takes the ratio itself.
        const float fScale = m_uMaxPoints > 1 ? m_fTexRatio / static_cast<float>(m_uMaxPoints - 1) : m_fTexRatio;
        pTransform->SetScale(Point2(fScale, 1.0f));
        pTransform->SetTranslate(Point2(m_fTextureOffset * fScale, 0.0f));
    }
    // The bound has to come from the points, because the vertices hold only placeholder positions.
    // Half the start width is added since the points run along the ribbon's middle.
    SphereBound kBound(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    if (uPoints)
    {
        kBound.ComputeFromPoints(uPoints, m_akPoints);
        kBound.m_fRadius += m_fStartWidth * 0.5f;
    }
    pData->SetBound(kBound);
    if (uPoints)
        FollowPoints(kBound.m_kCenter);
}

void CTrail::FollowPoints(const Point3& kCentre)
{
    // Keeps the ribbon under the object root of the terrain patch below its centre. Without a map
    // or a patch it stays under the parent it has.
    CTerrainPatch* pPatch = m_pMap ? m_pMap->GetPatchOfCell(m_pMap->PointToCell(kCentre.x, kCentre.y)) : nullptr;
    NiNode* pNode = pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_OBJECTS) : nullptr;
    if (!pNode || m_spRoot->GetParent() == pNode)
        return;
    if (NiNode* pOld = m_spRoot->GetParent())
        pOld->DetachChild(m_spRoot);
    pNode->AttachChild(m_spRoot);
    // A new parent brings other inherited properties and effects, so they are refreshed after
    // attaching. The world data is then brought up to date downward before the new parent takes in
    // the changed bound.
    m_spRoot->UpdateProperties();
    m_spRoot->UpdateEffects();
    m_spRoot->UpdateDownward(std::bit_cast<float>(m_pMap->GetLogicTime().m_uBits), true);
    pNode->UpdateUpward();
}

int CTrail::UpdatePhase2(float fTime)
{
    // Runs when nobody adds points any more, as under a proxy, so the simple clock has to be
    // advanced here. The result rises from 1 to 4 once the last point has gone, and the proxy
    // passes that on as its own.
    PostUpdate(m_bSimpleTime ? m_fCurrentTime + 1.0f : fTime);
    return m_uPointCount ? 1 : 4;
}

void CTrail::SetHidden(bool bHidden)
{
    // The flag is stored because WriteShaderValues decides the culling again on every update.
    m_bHidden = bHidden;
    if (m_pShape)
        m_pShape->SetAppCulled(m_uPointCount < 2 || m_bHidden);
}

// -------------------------------------------------------- the controller

CTrailController::CTrailController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2 | CONTROLLER_POST_UPDATE;
}

CTrailController::~CTrailController()
{
    // The particle data may outlive this controller, and its callback holds a raw pointer to it,
    // so the callback is taken off before anything else.
    if (m_spData)
        m_spData->SetRemoveCallback(nullptr, nullptr, 0);
    for (TSlot& kSlot : m_vecSlots)
    {
        if (kSlot.m_pTrail && !kSlot.m_pTrail->IsKept())
        {
            kSlot.m_pTrail->Done();
            delete kSlot.m_pTrail;
        }
        kSlot.m_pTrail = nullptr;
    }
}

int CTrailController::ReadColorKeys(CQVarObject& kParams, float fTtl, bool bSimpleTime,
                                    TTrailKey (&aKeys)[TRAIL_MAX_KEYS])
{
    int n = 0;
    // A live point's age in simple time is at most the lifetime less 1, so the keys end there: a
    // lifetime of 64 ends at 63, and a time of 50 percent falls at 31.5.
    const float fEnd = bSimpleTime ? fTtl - 1.0f : fTtl;
    for (int k = 0; k < TRAIL_MAX_KEYS && n < TRAIL_MAX_KEYS; k++)
    {
        const std::string strDigit = std::to_string(k);
        bool bHasTime = false;
        const float fPercent = TrailFloatParam(kParams, "time" + strDigit, 0.0f, &bHasTime);
        // A missing number is skipped and does not end the list, so the keys may be numbered with
        // gaps.
        if (!bHasTime)
            continue;
        TTrailKey kKey;
        kKey.m_fTime = fPercent * fEnd / 100.0f;
        colora kColor;
        bool bHasAlpha = false;
        if (kParams.GetVar(CQSID(("color" + strDigit).c_str(), true), kColor))
            kKey.m_kColor = ColorA(kColor.m_afValues[0], kColor.m_afValues[1], kColor.m_afValues[2], kColor.m_afValues[3]);
        else
        {
            float fAlpha = TrailFloatParam(kParams, "alpha" + strDigit, 0.0f, &bHasAlpha);
            if (!bHasAlpha)
                continue;
            // An alpha above 1 is read on a scale to 255: 128 becomes about 0.5, while 1 stays
            // fully opaque. The colour parts of -1 mark values to be filled in from the
            // neighbouring keys below.
            if (fAlpha > 1.0f)
                fAlpha /= 255.0f;
            kKey.m_kColor = ColorA(-1.0f, -1.0f, -1.0f, fAlpha);
        }
        // The list has to start at time 0. A later first key gets a transparent white one put
        // before it; a first key at 0 has no left neighbour, so its missing parts become 0.
        if (n == 0)
        {
            if (kKey.m_fTime > 0.0f)
                aKeys[n++] = {0.0f, ColorA(1.0f, 1.0f, 1.0f, 0.0f)};
            else
                for (int c = 0; c < 4; c++)
                    TrailChannel(kKey.m_kColor, c) = std::max(TrailChannel(kKey.m_kColor, c), 0.0f);
        }
        if (n < TRAIL_MAX_KEYS)
            aKeys[n++] = kKey;
    }
    if (n == 0)
        return 0;
    // The list also has to reach the end. A transparent white key closes it, or, when the array is
    // full, the last key is moved there. Its missing parts become 0, as there is no right
    // neighbour to take them from.
    if (aKeys[n - 1].m_fTime < fEnd)
    {
        if (n < TRAIL_MAX_KEYS)
            aKeys[n++] = {fEnd, ColorA(1.0f, 1.0f, 1.0f, 0.0f)};
        else
            aKeys[n - 1].m_fTime = fEnd;
    }
    for (int c = 0; c < 4; c++)
        TrailChannel(aKeys[n - 1].m_kColor, c) = std::max(TrailChannel(aKeys[n - 1].m_kColor, c), 0.0f);
    // An inner key without a part takes it between its neighbours that
    // have it.
    for (int i = 1; i + 1 < n; i++)
        for (int c = 0; c < 4; c++)
        {
            if (TrailChannel(aKeys[i].m_kColor, c) >= 0.0f)
                continue;
            // Going left to right, the key at i - 1 is already complete, and the last key has no
            // missing part, so the search ends there at the latest. A part of 1 at time 0 and 0 at
            // time 40, missing at 10, gives t = 0.25 and a value of 0.75.
            int j = i + 1;
            while (j < n - 1 && TrailChannel(aKeys[j].m_kColor, c) < 0.0f)
                j++;
            const float fLow = TrailChannel(aKeys[i - 1].m_kColor, c);
            const float fHigh = TrailChannel(aKeys[j].m_kColor, c);
            const float fSpan = aKeys[j].m_fTime - aKeys[i - 1].m_fTime;
            const float t = fSpan > 0.0f ? (aKeys[i].m_fTime - aKeys[i - 1].m_fTime) / fSpan : 0.0f;
            TrailChannel(aKeys[i].m_kColor, c) = fLow + (fHigh - fLow) * t;
        }
    return n;
}

void CTrailController::MakeTemplate(CQVarObject& kParams)
{
    CQString strMaterial;
    // The named model's first geometry serves as the template; without a name, a model or a
    // geometry in it, the white quad does. The parameters read after this change only what they
    // name.
    if (kParams.GetStr(strMaterial, CQSID("material", true)) && !strMaterial.IsEmpty() && g_Data)
        if (TModelData* pModel = g_Data->GetModel(strMaterial.GetText()))
            if (NiGeometry* pFound = FindTrailGeometry(pModel->GetRoot()))
                // A copy: the cache's model stays as it was loaded.
                m_spTemplate = static_cast<NiGeometry*>(pFound->Clone());
    if (!m_spTemplate)
        m_spTemplate = MakeTrailQuad();
    NiGeometry& kTemplate = *m_spTemplate;
    auto* pMaterial = static_cast<NiMaterialProperty*>(kTemplate.GetPropertyByType(NiProperty::MATERIAL));
    if (!pMaterial)
    {
        pMaterial = new NiMaterialProperty;
        kTemplate.AttachProperty(pMaterial);
    }
    FLOAT kAlpha;
    if (kParams.GetVar(CQSID("material_alpha", true), kAlpha))
        pMaterial->SetAlpha(kAlpha.m_fValue);
    color kColor;
    if (kParams.GetVar(CQSID("diffuse", true), kColor))
        pMaterial->SetDiffuseColor(Color(kColor.m_afValues[0], kColor.m_afValues[1], kColor.m_afValues[2]));
    if (kParams.GetVar(CQSID("ambient", true), kColor))
        pMaterial->SetAmbientColor(Color(kColor.m_afValues[0], kColor.m_afValues[1], kColor.m_afValues[2]));
    if (kParams.GetVar(CQSID("emissive", true), kColor))
        pMaterial->SetEmittance(Color(kColor.m_afValues[0], kColor.m_afValues[1], kColor.m_afValues[2]));
    // Its base map, clamped across the ribbon, with a texture transform
    // that each trail moves with its points.
    auto* pTexturing = static_cast<NiTexturingProperty*>(kTemplate.GetPropertyByType(NiProperty::TEXTURING));
    if (!pTexturing)
    {
        pTexturing = new NiTexturingProperty;
        kTemplate.AttachProperty(pTexturing);
    }
    NiTexturingProperty::Map* pBase = pTexturing->GetBaseMap();
    if (!pBase)
    {
        pBase = new NiTexturingProperty::Map(nullptr, 0, NiTexturingProperty::WRAP_S_CLAMP_T,
                                             NiTexturingProperty::FILTER_TRILERP);
        pTexturing->SetBaseMap(pBase);
    }
    // WriteShaderValues moves the texture only if the base map has a transform, so the template
    // must bring one for the copies.
    if (!pBase->GetTextureTransform())
        pBase->SetTextureTransform(new TextureTransform);
    CQString strTexture;
    const bool bTexture = kParams.GetStr(strTexture, CQSID("texture", true)) && !strTexture.IsEmpty();
    // The parameter wins over the model's own texture, and the default file is used only when
    // neither gives one.
    if (bTexture || !pBase->GetTexture())
        pBase->SetTexture(NiSourceTexture::CreateFromFile(
            bTexture ? strTexture.GetText() : "data/textures/trails/smoke_trail1.dds", TexturePrefs{}));
    if (!kTemplate.GetShader())
        if (NiShaderRegistry* pRegistry = NiShaderRegistry::GetRegistry())
            pRegistry->RetrieveGeometryShader(&kTemplate, "_Trail", 0);
    kTemplate.SetRenderClass(TRAIL_RENDER_GROUP);
    auto* pAlpha = static_cast<NiAlphaProperty*>(kTemplate.GetPropertyByType(NiProperty::ALPHA));
    if (!pAlpha)
    {
        pAlpha = new NiAlphaProperty;
        // Blending source alpha over its inverse; alpha test "greater" than 0.
        pAlpha->SetFlags(static_cast<uint16_t>(
            NiAlphaProperty::ALPHA_BLEND_MASK | (NiAlphaProperty::ALPHA_SRCALPHA << NiAlphaProperty::SRC_BLEND_POS) |
            (NiAlphaProperty::ALPHA_INVSRCALPHA << NiAlphaProperty::DEST_BLEND_POS) |
            NiAlphaProperty::TEST_ENABLE_MASK | (NiProperty::TEST_GREATER << NiAlphaProperty::TEST_FUNC_POS)));
        pAlpha->SetTestRef(0);
        kTemplate.AttachProperty(pAlpha);
    }
    int_ kInt;
    if (kParams.GetVar(CQSID("additive", true), kInt))
    {
        // Only the two blend fields are replaced; the alpha test bits stay. The "additive_alpha"
        // entry is set or removed together with them, so the two agree. Without the parameter the
        // template's blending is left alone.
        const uint16_t usDest = kInt.m_iValue ? NiAlphaProperty::ALPHA_ONE : NiAlphaProperty::ALPHA_INVSRCALPHA;
        uint16_t usFlags = static_cast<uint16_t>(pAlpha->GetFlags() & ~(NiAlphaProperty::SRC_BLEND_MASK |
                                                                        NiAlphaProperty::DEST_BLEND_MASK));
        usFlags |= static_cast<uint16_t>((NiAlphaProperty::ALPHA_SRCALPHA << NiAlphaProperty::SRC_BLEND_POS) |
                                         (usDest << NiAlphaProperty::DEST_BLEND_POS));
        pAlpha->SetFlags(usFlags);
        if (kInt.m_iValue)
            SetTrailExtra(kTemplate, "additive_alpha", new NiIntegerExtraData(1));
        else
            kTemplate.RemoveExtraData(CQSID("additive_alpha", true));
    }
    auto* pDepth = static_cast<NiZBufferProperty*>(kTemplate.GetPropertyByType(NiProperty::ZBUFFER));
    if (!pDepth)
    {
        pDepth = new NiZBufferProperty;
        kTemplate.AttachProperty(pDepth);
    }
    // A missing parameter leaves the bit as it is, a nonzero one sets it and 0 clears it.
    auto SwitchDepth = [&](const char* pszName, uint16_t usMask) {
        int_ kSwitch;
        if (kParams.GetVar(CQSID(pszName, true), kSwitch))
            pDepth->SetFlags(static_cast<uint16_t>(kSwitch.m_iValue ? pDepth->GetFlags() | usMask
                                                                     : pDepth->GetFlags() & ~usMask));
    };
    SwitchDepth("z_test", NiZBufferProperty::ZTEST_MASK);
    SwitchDepth("z_write", NiZBufferProperty::ZWRITE_MASK);
}

bool CTrailController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams) || !pOwner || !pParams)
        return false;
    CQString strEmitter("TrailEmitter");
    pParams->GetStr(strEmitter, CQSID("emitter", true));
    NiNode* pRoot = pOwner->GetModel() ? pOwner->GetModel()->GetRoot() : nullptr;
    // The emitter is looked up before anything is built, so a model without that node fails here
    // with no trail made.
    m_pEmitter = FindTrailNode(pRoot, strEmitter.GetText());
    if (!m_pEmitter)
        return false;
    MakeTemplate(*pParams);
    m_fStartWidth = TrailFloatParam(*pParams, "start_width", 50.0f);
    m_fEndWidth = TrailFloatParam(*pParams, "end_width", 2.0f * m_fStartWidth);
    m_fTexRatio = TrailFloatParam(*pParams, "tex_ratio", 1.0f);
    const int iMaxPoints = TrailIntParam(*pParams, "max_points", TRAIL_POINT_SLOTS);
    m_fPointMinDistance = TrailFloatParam(*pParams, "point_min_distance", 0.1f);
    m_bSimpleTime = TrailIntParam(*pParams, "simple_time", 1) != 0;
    // In simple time "max_points" serves as the default lifetime, and this is its only use. An
    // explicit "ttl" therefore decides the trail's length by itself. The keys are read after it
    // because their percentages refer to it.
    m_fTtl = TrailFloatParam(*pParams, "ttl", m_bSimpleTime ? static_cast<float>(iMaxPoints) : 1.0f);
    m_iKeyCount = ReadColorKeys(*pParams, m_fTtl, m_bSimpleTime, m_akKeys);
    auto* pSystem = ::DynamicCast<NiParticleSystem>(m_pEmitter);
    NiPSysData* pData = pSystem ? pSystem->GetPSysData() : nullptr;
    if (pData)
    {
        m_spSystem = pSystem;
        m_spData = pData;
        // One slot for each particle the data can hold; the trails themselves are made when a
        // particle first fills its slot. An emitter that is no particle system gets a single slot
        // with its trail made at once.
        m_vecSlots.assign(pData->GetVertexCount(), TSlot{});
        pData->SetRemoveCallback(&CTrailController::OnParticleRemoved, this, 0);
        return true;
    }
    m_vecSlots.assign(1, TSlot{});
    m_vecSlots[0].m_pTrail = CreateTrail();
    return true;
}

CTrail* CTrailController::CreateTrail()
{
    CTrail* pTrail = new CTrail;
    if (CMapObject* pOwner = CMapObject::DynamicCast(GetOwner()))
        pTrail->SetMap(pOwner->GetMap());
    // The shape has to exist before values are written to it, and the keys come last because
    // SetTiming changes the time of the last key. With no keys read, the trail keeps its white
    // default.
    pTrail->SetupStrip(m_spTemplate, m_fStartWidth, m_fEndWidth, m_fTexRatio);
    pTrail->SetTiming(m_bSimpleTime, m_fTtl, m_fPointMinDistance);
    if (m_iKeyCount)
        pTrail->SetColorKeys(m_iKeyCount, m_akKeys);
    return pTrail;
}

int CTrailController::UpdatePhase2(float fTime)
{
    NiPSysData* pData = m_spData;
    if (!pData)
    {
        // Without particle data the one trail follows the emitter node's world position.
        if (!m_vecSlots.empty() && m_vecSlots[0].m_pTrail && m_pEmitter)
            m_vecSlots[0].m_pTrail->AddPoint(m_pEmitter->GetWorldTranslate(), fTime);
        return 1;
    }
    // Slots beyond the data's particles (its arrays may have been replaced)
    // are never filled.
    const size_t nActive = std::min<size_t>(pData->GetActiveVertexCount(), m_vecSlots.size());
    const Point3* pPositions = pData->GetVertices();
    const ParticleInfo* pInfo = pData->GetParticleInfo();
    const Transform& kWorld = m_spSystem->GetWorldTransform();
    for (size_t j = 0; j < nActive && pPositions; j++)
    {
        TSlot& kSlot = m_vecSlots[j];
        if (!kSlot.m_pTrail)
            kSlot.m_pTrail = CreateTrail();
        // Trail points are in world space, so particles stored relative to their system are
        // transformed first.
        const Point3 kAt = m_spSystem->GetWorldSpace() ? pPositions[j] : kWorld.TransformPoint(pPositions[j]);
        kSlot.m_pTrail->AddPoint(kAt, fTime);
        kSlot.m_fAge = pInfo ? pInfo[j].m_fAge : 0.0f;
    }
    // Slots past the active particles may still hold trails of particles that are gone; these are
    // released to fade out.
    for (size_t j = nActive; j < m_vecSlots.size(); j++)
        if (m_vecSlots[j].m_pTrail)
            ReleaseTrail(j);
    return 1;
}

void CTrailController::OnParticleRemoved(NiParticlesData* pData, uint16_t usParticle, void* pvController, uint32_t)
{
    auto* pController = static_cast<CTrailController*>(pvController);
    std::vector<TSlot>& vecSlots = pController->m_vecSlots;
    if (usParticle >= vecSlots.size())
        return;
    // Released before the slot is overwritten below, or the pointer to the trail would be lost.
    pController->ReleaseTrail(usParticle);
    // The last active particle moves into the removed one's place.
    const size_t uLast = pData->GetActiveVertexCount() ? pData->GetActiveVertexCount() - 1u : 0u;
    // Slots follow the particles' order, so the move is repeated here: with 5 active and particle
    // 1 removed, slot 4 goes to slot 1. The old slot is emptied, since otherwise two slots would
    // own the same trail. When the removed particle is the last, nothing moves.
    if (usParticle < uLast && uLast < vecSlots.size())
    {
        vecSlots[usParticle] = vecSlots[uLast];
        vecSlots[uLast] = TSlot{};
    }
}

void CTrailController::PostUpdate(float)
{
    CWorldObject* pOwner = GetOwner();
    CMapObject* pObject = pOwner ? CMapObject::DynamicCast(pOwner) : nullptr;
    if (!pObject)
        return;
    // The ribbons do not fade with their owner but switch off below this alpha: 0.5 hides them,
    // 0.6 shows them. Trails already given to a proxy are not affected.
    const bool bHidden = pObject->GetAlpha() < 0.51f;
    for (TSlot& kSlot : m_vecSlots)
        if (kSlot.m_pTrail)
            kSlot.m_pTrail->SetHidden(bHidden);
}

void CTrailController::ReleaseTrail(size_t i)
{
    CTrail* pTrail = i < m_vecSlots.size() ? m_vecSlots[i].m_pTrail : nullptr;
    if (!pTrail)
        return;
    // The slot lets go first, so the trail has one owner while it is handed over. The proxy is
    // made at the owner's position and ages the trail from then on. Without an owner or a proxy
    // the trail ends here, unless something keeps it.
    m_vecSlots[i].m_pTrail = nullptr;
    CMapObject* pOwner = CMapObject::DynamicCast(GetOwner());
    CMapObject* pMade = pOwner ? CMapObject::Create(CQSID("UpdateProxy", true), pOwner->GetPosition(), 0, nullptr,
                                                    "", &CUpdateProxy::s_ClassRecord, 0)
                               : nullptr;
    if (auto* pProxy = CUpdateProxy::DynamicCast(pMade))
    {
        pProxy->TakeTrail(pTrail);
        return;
    }
    DestroyMapObject(pMade);
    if (!pTrail->IsKept())
    {
        pTrail->Done();
        delete pTrail;
    }
}

void CTrailController::ReleaseAllTrails()
{
    for (size_t i = 0; i < m_vecSlots.size(); i++)
        ReleaseTrail(i);
}

void CTrailController::SetOwner(CWorldObject* pOwner)
{
    // The release needs the old owner for its map position, so it runs before the base class
    // changes it. While the map is being torn down no proxies are made, and the trails are left to
    // the destructor.
    CMapObject* pOld = CMapObject::DynamicCast(GetOwner());
    if (!pOwner && pOld && !(pOld->GetMap() && pOld->GetMap()->IsTearingDown()))
        ReleaseAllTrails();
    CController::SetOwner(pOwner);
}

// ------------------------------------------------------------- the proxy

CUpdateProxy::~CUpdateProxy()
{
    delete m_pTrail;
}

void CUpdateProxy::TakeTrail(CTrail* pTrail)
{
    // The proxy owns the trail it takes, and one it already held is deleted.
    delete m_pTrail;
    m_pTrail = pTrail;
    RegisterInMap();
}

void CUpdateProxy::Done()
{
    // A kept trail is let go without being deleted. Clearing the pointer in both cases keeps the
    // destructor from deleting the trail again.
    if (m_pTrail && !m_pTrail->IsKept())
    {
        m_pTrail->Done();
        delete m_pTrail;
    }
    m_pTrail = nullptr;
    CAsyncGameObject::Done();
}

int32_t CUpdateProxy::UpdatePhase1(TFixp xTime)
{
    // The three phases work alike: the trail runs only while the proxy's own result is below 4,
    // and the higher of the two results is returned.
    const int32_t iOwn = CAsyncGameObject::UpdatePhase1(xTime);
    return iOwn < 4 && m_pTrail ? std::max(iOwn, m_pTrail->UpdatePhase1(FixpDetail::ToFloat(xTime))) : iOwn;
}

int32_t CUpdateProxy::UpdatePhase2(TFixp xTime)
{
    const int32_t iOwn = CAsyncGameObject::UpdatePhase2(xTime);
    // This is where a released trail ages. With an own result of 1 and a trail that has just lost
    // its last point, the result is 4.
    return iOwn < 4 && m_pTrail ? std::max(iOwn, m_pTrail->UpdatePhase2(FixpDetail::ToFloat(xTime))) : iOwn;
}

int32_t CUpdateProxy::UpdatePhase3(TFixp xTime)
{
    const int32_t iOwn = CAsyncGameObject::UpdatePhase3(xTime);
    return iOwn < 4 && m_pTrail ? std::max(iOwn, m_pTrail->UpdatePhase3(FixpDetail::ToFloat(xTime))) : iOwn;
}

QCLASS_REGISTER(CTrail, CWorldObject)
QCLASS_REGISTER(CTrailController, CWorldObject::CController)
QCLASS_REGISTER(CUpdateProxy, CAsyncGameObject)
