/*
 * Stores particles as parallel arrays sized by the vertex count, of which a leading run is active.
 * Removal fills the gap from the end of that run, so the order of particles is not kept. Loading
 * handles several file layouts by version and supplies default radii and sizes where a file has
 * none, while saving writes a single layout. The flag for required rotations has to be set before
 * loading, as it decides what is read.
 */
#include "engine/scene/NiParticlesData.h"

#include "engine/scene/NiColor.h"
#include "engine/scene/NiFloatArrays.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
// From this version the flag of data that requires rotations is a byte instead of a u32.
constexpr uint32_t VERSION_ROTATION_BYTE = NiStreamVersion(4, 1, 0, 0);
// Older files carry an extra u16 ahead of the radii, and a u32 flag for the sizes.
constexpr uint32_t VERSION_ACTIVE_ONCE = NiStreamVersion(4, 1, 0, 7);
// From this version data that does not require rotations has a rotation flag as well.
constexpr uint32_t VERSION_ROTATIONS_FOR_ALL = NiStreamVersion(5, 0, 0, 8);
// Older files hold one radius shared by all particles instead of an array.
constexpr uint32_t VERSION_RADII = NiStreamVersion(10, 0, 1, 13);
constexpr uint32_t VERSION_CONSISTENCY = NiStreamVersion(10, 0, 1, 16);

// A has-array flag: a byte, or a u32 in older files.
bool ReadHasFlag(NiSceneStream& stream, bool bByte)
{
    if (bByte)
    {
        uint8_t ucHas = 0;
        stream.ReadU8(ucHas);
        return ucHas != 0;
    }
    uint32_t uiHas = 0;
    stream.ReadU32(uiHas);
    return uiHas != 0;
}

bool SameFloats(const float* pfA, const float* pfB, uint16_t usCount)
{
    // Two missing arrays are equal, one missing is not. Values are compared exactly, so a NaN
    // makes the arrays differ.
    if (!pfA || !pfB)
        return !pfA == !pfB;
    for (uint16_t i = 0; i < usCount; i++)
    {
        if (pfA[i] != pfB[i])
            return false;
    }
    return true;
}

void WriteFloatArray(NiSceneStream& stream, const float* pfValues, uint16_t usCount)
{
    stream.WriteU8(pfValues ? 1 : 0);
    if (pfValues)
        stream.WriteFloats(pfValues, usCount);
}
} // namespace

NiParticlesData::NiParticlesData()
{
    SetConsistency(CONSISTENCY_MUTABLE);
}

// All vertices start active. The rotation array is kept as passed, not copied, and is freed by the
// destructor.
NiParticlesData::NiParticlesData(uint16_t usVertices, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations)
    : NiGeometryData(usVertices, pkVertex, nullptr, pkColor, nullptr, 0, 0), m_usActive(usVertices),
      m_pkRotations(pkRotations)
{
    m_pfRadii = AllocateFilled(usVertices, 1.0f);
    m_pfSizes = AllocateFilled(usVertices, 1.0f);
    SetConsistency(CONSISTENCY_MUTABLE);
}

NiParticlesData::~NiParticlesData()
{
    NiContainerFree(m_pfRadii);
    NiContainerFree(m_pfSizes);
    NiContainerFree(m_pkRotations);
}

NiObject* NiParticlesData::CreateRotating()
{
    // The flag is set on the new object before the stream fills it, because LoadFromStream tests
    // it.
    NiParticlesData* pkData = new NiParticlesData;
    pkData->m_bWithRotations = true;
    return pkData;
}

float* NiParticlesData::AllocateFilled(uint16_t usCount, float fValue)
{
    // Asks for at least one element, so a count of zero does not turn into a zero-sized request.
    float* pfValues = static_cast<float*>(NiContainerAlloc(sizeof(float) * (usCount ? usCount : 1)));
    for (uint16_t i = 0; i < usCount; i++)
        pfValues[i] = fValue;
    return pfValues;
}

// ---------------------------------------------------------------------------
void NiParticlesData::SetActiveVertexCount(uint16_t usCount)
{
    // Clamped to the arrays: with 10 vertices a request for 12 gives 10. Raising the count resets
    // nothing, so the added particles show whatever their slots hold.
    m_usActive = usCount < m_usVertices ? usCount : m_usVertices;
}

void NiParticlesData::RemoveParticle(uint16_t usParticle)
{
    // Runs while the arrays are untouched, so the callback can still read the particle. The active
    // count is tested afterwards and thus includes any change the callback made.
    if (m_pfnRemoveCallback)
        m_pfnRemoveCallback(this, usParticle, m_pvRemoveUserData, m_uiRemoveUserValue);
    if (m_usActive == 0 || usParticle >= m_usActive)
        return;
    // With 5 active particles, removing 1 copies particle 4 into slot 1 and leaves 4 active. A
    // loop that removes while going upwards must look at the same index again. Any new
    // per-particle array needs its own copy here.
    const uint16_t usLast = (uint16_t)(m_usActive - 1);
    if (usParticle != usLast)
    {
        if (m_pkVertex)
            m_pkVertex[usParticle] = m_pkVertex[usLast];
        if (m_pkColor)
            m_pkColor[usParticle] = m_pkColor[usLast];
        if (m_pkNormal)
            m_pkNormal[usParticle] = m_pkNormal[usLast];
        if (m_pfRadii)
            m_pfRadii[usParticle] = m_pfRadii[usLast];
        if (m_pfSizes)
            m_pfSizes[usParticle] = m_pfSizes[usLast];
        if (m_pkRotations)
            m_pkRotations[usParticle] = m_pkRotations[usLast];
    }
    m_usActive = usLast;
}

// ---------------------------------------------------------------------------
bool NiParticlesData::IsEqual(const NiObject* pOther) const
{
    if (!NiGeometryData::IsEqual(pOther))
        return false;
    // The cast relies on the base comparison having turned down objects of other classes.
    const NiParticlesData* pkOther = static_cast<const NiParticlesData*>(pOther);
    if (!SameFloats(m_pfRadii, pkOther->m_pfRadii, m_usVertices) || m_usActive != pkOther->m_usActive ||
        !SameFloats(m_pfSizes, pkOther->m_pfSizes, m_usVertices))
        return false;
    if (!m_pkRotations || !pkOther->m_pkRotations)
        return !m_pkRotations == !pkOther->m_pkRotations;
    // Covers every vertex, so leftovers in inactive slots also count as differences.
    for (uint16_t i = 0; i < m_usVertices; i++)
    {
        if (m_pkRotations[i] != pkOther->m_pkRotations[i])
            return false;
    }
    return true;
}

void NiParticlesData::AppendDebugLines(DebugLineList& lines) const
{
    NiGeometryData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiParticlesData"));
    lines.Add(DebugTextPointer("m_pfRadii", m_pfRadii));
    lines.Add(DebugTextFormat("%s = %hu", "m_usActive", m_usActive));
    lines.Add(DebugTextPointer("m_pfSizes", m_pfSizes));
}

// ---------------------------------------------------------------------------
void NiParticlesData::LoadFromStream(NiSceneStream& stream)
{
    // The base load comes first because it supplies the vertex count that sizes every array below.
    NiGeometryData::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    const uint16_t n = m_usVertices;
    // Arrays from before the load are freed and the pointers cleared, so a path that allocates
    // nothing leaves null rather than a dangling pointer.
    NiContainerFree(m_pfRadii);
    NiContainerFree(m_pfSizes);
    NiContainerFree(m_pkRotations);
    m_pfRadii = m_pfSizes = nullptr;
    m_pkRotations = nullptr;

    if (uiVersion < VERSION_ACTIVE_ONCE)
    {
        uint16_t usIgnored = 0;
        stream.ReadU16(usIgnored);
    }
    if (uiVersion >= VERSION_RADII)
    {
        if (ReadHasFlag(stream, true))
            m_pfRadii = LoadFloatArray<float>(stream, n);
    }
    else
    {
        float fRadius = 1.0f;
        stream.ReadFloat(fRadius);
        m_pfRadii = AllocateFilled(n, fRadius);
    }
    // Also covers a cleared flag and an array that could not be loaded, so radii exist after every
    // load.
    if (!m_pfRadii)
        m_pfRadii = AllocateFilled(n, 1.0f);

    stream.ReadU16(m_usActive);
    // A larger count would make users of the active range run past the arrays, so the load is
    // failed.
    if (m_usActive > n)
        stream.GetReader().Fail();

    if (ReadHasFlag(stream, uiVersion >= VERSION_ACTIVE_ONCE))
        m_pfSizes = LoadFloatArray<float>(stream, n);
    if (!m_pfSizes)
        m_pfSizes = AllocateFilled(n, 1.0f);

    // The flag must be read exactly when the file has one, or all later reads shift. Data that
    // requires rotations has it in every version, other data only from VERSION_ROTATIONS_FOR_ALL
    // on.
    bool bHasRotations = false;
    if (m_bWithRotations)
        bHasRotations = ReadHasFlag(stream, uiVersion >= VERSION_ROTATION_BYTE);
    else if (uiVersion >= VERSION_ROTATIONS_FOR_ALL)
        bHasRotations = ReadHasFlag(stream, true);
    // Checks that the file can supply n items of 16 bytes before allocating: 100 particles need
    // 1600 bytes. If it cannot, the rotations stay null, since the identity branch is only for a
    // cleared flag.
    if (bHasRotations && stream.GetReader().CanRead(n, 16))
    {
        m_pkRotations = static_cast<Quaternion*>(NiContainerAlloc(sizeof(Quaternion) * (n ? n : 1)));
        for (uint16_t i = 0; i < n; i++)
            m_pkRotations[i].LoadFromStream(stream);
    }
    else if (m_bWithRotations && !bHasRotations)
    {
        m_pkRotations = static_cast<Quaternion*>(NiContainerAlloc(sizeof(Quaternion) * (n ? n : 1)));
        for (uint16_t i = 0; i < n; i++)
            m_pkRotations[i] = Quaternion::IDENTITY;
    }
    // Comes after the base load so that it overrides whatever consistency that left.
    if (uiVersion < VERSION_CONSISTENCY)
        SetConsistency(CONSISTENCY_MUTABLE);
}

void NiParticlesData::SaveToStream(NiSceneStream& stream)
{
    // The order and the byte flags must match what LoadFromStream expects of files from
    // VERSION_RADII on. Inactive particles are written too, so the vertex count survives a round
    // trip.
    NiGeometryData::SaveToStream(stream);
    WriteFloatArray(stream, m_pfRadii, m_usVertices);
    stream.WriteU16(m_usActive);
    WriteFloatArray(stream, m_pfSizes, m_usVertices);
    stream.WriteU8(m_pkRotations ? 1 : 0);
    for (uint16_t i = 0; m_pkRotations && i < m_usVertices; i++)
        m_pkRotations[i].SaveToStream(stream);
}

// Rotating data is registered through CreateRotating because the default constructor leaves the
// rotation flag off.
NI_IMPLEMENT_CLASS(NiParticlesData, NiGeometryData)
NI_REGISTER_LOADER("NiParticlesData", NiParticlesData)
NI_REGISTER_LOADER("NiAutoNormalParticlesData", NiParticlesData)
NI_REGISTER_LOADER_FN("NiRotatingParticlesData", NiParticlesData::CreateRotating)
