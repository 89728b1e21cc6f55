/*
 * Holds the drawing choices of particle geometry and passes them to the renderer. Render picks the
 * plain or the scaled draw call by a flag, while the distance settings only feed
 * GetDistanceSizeFactor. Cloning here and in derived classes goes through CopyMembers.
 */
#include "engine/scene/NiParticles.h"

#include "engine/scene/NiParticlesData.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneLoaders.h"

NiParticles::NiParticles() : NiGeometry(nullptr) {}

NiParticles::~NiParticles() = default;

void NiParticles::SetScaledDraw(bool bScaled)
{
    m_bScaledDraw = bScaled ? 1 : 0;
}

void NiParticles::SetDistanceScaling(bool bEnabled, float fNearScale, float fFarDistance)
{
    m_bDistanceScaling = bEnabled ? 1 : 0;
    m_fNearScale = fNearScale;
    m_fFarDistance = fFarDistance;
}

float NiParticles::GetDistanceSizeFactor(float fDistance) const
{
    // A far distance of zero or less turns scaling off, which also keeps the division below from
    // dividing by zero.
    if (!m_bDistanceScaling || fDistance >= m_fFarDistance || m_fFarDistance <= 0.0f)
        return 1.0f;
    // Linear blend: with near scale 0.2 and far distance 200, a distance of 50 gives 0.2 + 0.8 *
    // 50 / 200 = 0.4.
    return m_fNearScale + (1.0f - m_fNearScale) * fDistance / m_fFarDistance;
}

// The argument is ignored: particle data stays mutable because its arrays change as particles move
// and are removed.
void NiParticles::SetDataConsistency(bool)
{
    if (m_spGeometryData)
        m_spGeometryData->SetConsistency(NiGeometryData::CONSISTENCY_MUTABLE);
}

void NiParticles::UpdateEffectsDownward(NiEffectSet* pkSet)
{
    UpdateLightsOnlyEffects(pkSet);
}

void NiParticles::Render(NiRenderer* pkRenderer)
{
    NiGeometry::Render(pkRenderer);
    if (m_bScaledDraw)
        pkRenderer->DrawParticlesScaled(this);
    else
        pkRenderer->DrawParticles(this);
}

// ---------------------------------------------------------------------------
void NiParticles::CopyMembers(NiParticles* pkDest, NiCloneContext& context)
{
    // New drawing settings must be added here, or clones silently fall back to the defaults.
    NiGeometry::CopyMembers(pkDest, context);
    pkDest->m_bScaledDraw = m_bScaledDraw;
    pkDest->m_bDistanceScaling = m_bDistanceScaling;
    pkDest->m_fFarDistance = m_fFarDistance;
    pkDest->m_fNearScale = m_fNearScale;
}

NiObject* NiParticles::CreateClone(NiCloneContext& context)
{
    NiParticles* pkClone = new NiParticles;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiParticles::LinkFromStream(NiSceneStream& stream)
{
    NiGeometry::LinkFromStream(stream);
    // Other data classes are refused at link time, since drawing expects particle data.
    RequireDataClass(stream, &NiParticlesData::ms_Type);
}

void NiParticles::AppendDebugLines(DebugLineList& lines) const
{
    NiGeometry::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiParticles"));
}

// The two further stream names create this same class; what sets rotating particles apart is kept
// in their data.
NI_IMPLEMENT_CLASS(NiParticles, NiGeometry)
NI_REGISTER_LOADER("NiParticles", NiParticles)
NI_REGISTER_LOADER("NiAutoNormalParticles", NiParticles)
NI_REGISTER_LOADER("NiRotatingParticles", NiParticles)
