/*
 * Keeps one shared default object per property type and supplies the loading, saving and debug
 * helpers that property classes build on. Registration objects chain themselves into a list as
 * they are constructed; CreateDefaults later walks that list to fill the table that GetDefault
 * reads. Until then, and again after ReleaseDefaults, GetDefault returns null.
 */
#include "engine/scene/NiProperty.h"

#include "engine/scene/NiColor.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQString.h"

namespace
{
constexpr uint32_t VERSION_NO_SHARED_FLAGS = NiStreamVersion(10, 0, 1, 2);

// Constant-initialised, so registrations of any file may run before this one's.
constinit NiDefaultPropertyRegistration* s_pFirstDefault = nullptr;
constinit NiDefaultPropertyRegistration* s_pLastDefault = nullptr;
NiPropertyPtr s_aspDefault[NiProperty::MAX_TYPES];
} // namespace

NiDefaultPropertyRegistration::NiDefaultPropertyRegistration(CreateFunction pfnCreate)
    : m_pfnCreate(pfnCreate), m_pNext(nullptr)
{
    // Appending at the tail keeps the list in construction order, so CreateDefaults lets the later
    // of two registrations for one type win.
    if (s_pLastDefault)
        s_pLastDefault->m_pNext = this;
    else
        s_pFirstDefault = this;
    s_pLastDefault = this;
}

NiProperty* NiProperty::GetDefault(int32_t iType)
{
    return iType >= 0 && iType < MAX_TYPES ? s_aspDefault[iType].Get() : nullptr;
}

void NiProperty::CreateDefaults()
{
    // Collected by type first, so the shared table is filled in type order whatever order the
    // registrations ran in.
    NiPropertyPtr aspMade[MAX_TYPES];
    for (NiDefaultPropertyRegistration* p = s_pFirstDefault; p; p = p->m_pNext)
    {
        // The maker must return an object, since its type is asked for at once. One with a type
        // outside the table is dropped at the end of the pass.
        NiPropertyPtr spProperty = p->m_pfnCreate();
        const int32_t iType = spProperty->GetPropertyType();
        if (iType >= 0 && iType < MAX_TYPES)
            aspMade[iType] = spProperty;
    }
    // A type without a registration gets null here, which also replaces a default left by an
    // earlier call.
    for (int32_t i = 0; i < MAX_TYPES; i++)
        s_aspDefault[i] = aspMade[i];
}

void NiProperty::ReleaseDefaults()
{
    for (int32_t i = MAX_TYPES - 1; i >= 0; i--)
        s_aspDefault[i] = nullptr;
}

void NiProperty::Update(float fTime)
{
    for (NiTimeController* p = GetControllers(); p; p = p->GetNext())
        p->Update(fTime);
}

// ---------------------------------------------------------------------------
uint16_t NiProperty::LoadFlags(NiSceneStream& stream, uint16_t usMask)
{
    uint16_t usFlags = 0;
    stream.ReadU16(usFlags);
    if (stream.GetFileVersion() < VERSION_NO_SHARED_FLAGS)
    {
        // The stream gets the whole word before the mask cuts it: 0x0013 with mask 0x0001 leaves
        // 0x0013 in the stream and returns 0x0001.
        stream.m_usSavedPropertyFlags = usFlags;
        usFlags &= usMask;
    }
    return usFlags;
}

void NiProperty::LoadOldFlagsWord(NiSceneStream& stream)
{
    if (stream.GetFileVersion() < VERSION_NO_SHARED_FLAGS)
        stream.ReadU16(stream.m_usSavedPropertyFlags);
}

void NiProperty::LoadColor(NiSceneStream& stream, Color& kColor)
{
    stream.ReadFloat(kColor.r);
    stream.ReadFloat(kColor.g);
    stream.ReadFloat(kColor.b);
}

void NiProperty::SaveColor(NiSceneStream& stream, const Color& kColor)
{
    stream.WriteFloat(kColor.r);
    stream.WriteFloat(kColor.g);
    stream.WriteFloat(kColor.b);
}

// Indexed by the TestFunction value, so the order must follow the enum.
const char* const NiProperty::ms_apcTestFunctionNames[8] = {
    "TEST_ALWAYS", "TEST_LESS", "TEST_EQUAL", "TEST_LESSEQUAL", "TEST_GREATER", "TEST_NOTEQUAL", "TEST_GREATEREQUAL",
    "TEST_NEVER"};

char* NiProperty::DebugTextNamed(const char* pcName, uint32_t uiValue, const char* const* ppcNames, uint32_t uiCount)
{
    // With 8 names, value 7 prints its name and value 8 falls through to the number.
    if (uiValue < uiCount)
        return DebugTextString(pcName, ppcNames[uiValue]);
    return DebugTextUnsigned(pcName, uiValue);
}

char* NiProperty::DebugTextColor(const char* pcName, const Color& kColor)
{
    CQString kText;
    kColor.DebugText(pcName, kText);
    // Duplicated because kText frees its buffer on return.
    return NiStrDup(kText.GetText());
}

void NiProperty::AppendPropertyHeader(DebugLineList& lines, bool bPropertyHeader) const
{
    NiObjectNET::AppendDebugLines(lines);
    if (bPropertyHeader)
        lines.Add(DebugTextClassHeader("NiProperty"));
    lines.Add(DebugTextClassHeader(GetClassName()));
}

NI_IMPLEMENT_CLASS(NiProperty, NiObjectNET)
