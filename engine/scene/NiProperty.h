#pragma once
// The base of the render-state properties attached to AV objects, and the
// shared default object of each property type that stands in every property
// set for geometry without a property of that type.
#include <cstdint>

#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiSceneLoaders.h"

class Color;

class NiProperty : public NiObjectNET
{
    NI_DECLARE_CLASS()
public:
    enum PropertyType : int32_t
    {
        ALPHA = 0,
        DITHER = 1,
        FOG = 2,
        MATERIAL = 3,
        RENDERER_SPECIFIC = 4,
        SHADE = 5,
        SPECULAR = 6,
        STENCIL = 7,
        TEXTURING = 8,
        VERTEX_COLOR = 9,
        WIREFRAME = 10,
        ZBUFFER = 11,
        MAX_TYPES = 12,
    };

    // The alpha and the depth test (the stencil test numbers its own).
    enum TestFunction : uint32_t
    {
        TEST_ALWAYS = 0,
        TEST_LESS = 1,
        TEST_EQUAL = 2,
        TEST_LESSEQUAL = 3,
        TEST_GREATER = 4,
        TEST_NOTEQUAL = 5,
        TEST_GREATEREQUAL = 6,
        TEST_NEVER = 7,
    };

    virtual int32_t GetPropertyType() const = 0;
    // Runs each of the property's controllers in chain order.
    virtual void Update(float fTime);

    // The shared default of a type (null before start-up and for a type whose
    // class is not linked in).
    static NiProperty* GetDefault(int32_t iType);
    // Made by NiMainStartup in type order, released by NiMainShutdown.
    static void CreateDefaults();
    static void ReleaseDefaults();

protected:
    // A u16 flags field. Files before 10.0.1.2 leave the word with the stream
    // (its saved property flags) and keep only the bits in usMask.
    static uint16_t LoadFlags(NiSceneStream& stream, uint16_t usMask);
    // Classes without a flags field: files before 10.0.1.2 still carry the
    // word, which only the stream keeps.
    static void LoadOldFlagsWord(NiSceneStream& stream);
    static void LoadColor(NiSceneStream& stream, Color& kColor);
    static void SaveColor(NiSceneStream& stream, const Color& kColor);
    // "name = VALUE_NAME" from a table of uiCount names; a value a file may
    // hold beyond the named ones prints as a number.
    static char* DebugTextNamed(const char* pcName, uint32_t uiValue, const char* const* ppcNames, uint32_t uiCount);
    // The names of the TestFunction values.
    static const char* const ms_apcTestFunctionNames[8];
    // "name = (r,g,b)" as a debug line.
    static char* DebugTextColor(const char* pcName, const Color& kColor);
    // The NiObjectNET lines, the NiProperty header when asked for, and the
    // class's header.
    void AppendPropertyHeader(DebugLineList& lines, bool bPropertyHeader) const;
};

using NiPropertyPtr = RefPtr<NiProperty>;

// A property class's default maker, entered by NI_REGISTER_DEFAULT_PROPERTY at
// the bottom of its file and run by NiProperty::CreateDefaults.
struct NiDefaultPropertyRegistration
{
    using CreateFunction = NiProperty* (*)();
    explicit NiDefaultPropertyRegistration(CreateFunction pfnCreate);

    CreateFunction m_pfnCreate;
    NiDefaultPropertyRegistration* m_pNext;
};

#define NI_REGISTER_DEFAULT_PROPERTY(ClassName)                                               \
    static const NiDefaultPropertyRegistration NI_LOADER_CONCAT(s_NiDefaultProperty_, __COUNTER__)( \
        []() -> NiProperty* { return new ClassName; });
