/*
 * Converts variants to Lua values and back, and gives the vector classes their script metamethods.
 * KindOf maps a variant's class to a form, and BindingFromLua and BindingToLua switch on it;
 * vectors and classes without a form of their own go out as userdata blocks tagged with their
 * class's metatable. BindingRegisterType creates that metatable and stores the class name in it,
 * which BindingCreateFromLua reads to build the matching variant. These functions are reached
 * through a table installed during static initialisation. Wrong types often raise Lua errors,
 * which skip the rest of the C++ function, so allocations are ordered around them.
 */
#include "library/script/CQScriptVariants.h"

#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "library/foundation/CQObject.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

namespace
{
enum class EScriptKind
{
    // A raw copy through GetData and SetData, in a userdata block.
    Generic,
    Null,
    Int,
    Char,
    Float,     // FLOAT: a hardware float
    Double,
    Fixp,      // fixp and float
    Str,       // str and dump
    Text,
    Sid,
    IntVector,
    FloatVector,  // FLOAT2..FRECT and every fixp vector: one 32-bit layout
    Color,
    ColorA,
    Font,
};

struct TScriptKind
{
    EScriptKind m_eKind;
    // Number of 32-bit components; 0 for forms that are a single value.
    int m_nComponents;
    // Whether scripts may also use x, y, z or l, t, r, b as keys, besides the numbers from 1.
    bool m_bLetters;
};

struct TKindEntry
{
    const TClassRecord* m_pRecord;
    TScriptKind m_Kind;
};

// Most derived classes first where a derived class differs from its base.
const TKindEntry s_aVariantKinds[] = {
    {&CQNullVariant::s_ClassRecord, {EScriptKind::Null, 0, false}},
    {&int_::s_ClassRecord, {EScriptKind::Int, 0, false}},
    {&char_::s_ClassRecord, {EScriptKind::Char, 0, false}},
    {&FLOAT::s_ClassRecord, {EScriptKind::Float, 0, false}},
    {&double_::s_ClassRecord, {EScriptKind::Double, 0, false}},
    {&fixp::s_ClassRecord, {EScriptKind::Fixp, 0, false}},
    {&str::s_ClassRecord, {EScriptKind::Str, 0, false}},
    {&text::s_ClassRecord, {EScriptKind::Text, 0, false}},
    {&sid::s_ClassRecord, {EScriptKind::Sid, 0, false}},
    {&lpoint2::s_ClassRecord, {EScriptKind::IntVector, 2, true}},
    {&int2::s_ClassRecord, {EScriptKind::IntVector, 2, false}},
    {&lpoint3::s_ClassRecord, {EScriptKind::IntVector, 3, true}},
    {&int3::s_ClassRecord, {EScriptKind::IntVector, 3, false}},
    {&lrect::s_ClassRecord, {EScriptKind::IntVector, 4, true}},
    {&int4::s_ClassRecord, {EScriptKind::IntVector, 4, false}},
    {&color::s_ClassRecord, {EScriptKind::Color, 3, false}},
    {&colora::s_ClassRecord, {EScriptKind::ColorA, 4, false}},
    {&FPOINT2::s_ClassRecord, {EScriptKind::FloatVector, 2, true}},
    {&FLOAT2::s_ClassRecord, {EScriptKind::FloatVector, 2, false}},
    {&FPOINT3::s_ClassRecord, {EScriptKind::FloatVector, 3, true}},
    {&FLOAT3::s_ClassRecord, {EScriptKind::FloatVector, 3, false}},
    {&FRECT::s_ClassRecord, {EScriptKind::FloatVector, 4, true}},
    {&FLOAT4::s_ClassRecord, {EScriptKind::FloatVector, 4, false}},
    {&xpoint2::s_ClassRecord, {EScriptKind::FloatVector, 2, true}},
    {&fixed2::s_ClassRecord, {EScriptKind::FloatVector, 2, false}},
    {&xpoint3::s_ClassRecord, {EScriptKind::FloatVector, 3, true}},
    {&fixed3::s_ClassRecord, {EScriptKind::FloatVector, 3, false}},
    {&xrect::s_ClassRecord, {EScriptKind::FloatVector, 4, true}},
    {&fixed4::s_ClassRecord, {EScriptKind::FloatVector, 4, false}},
};

// The C++ base is preferred when recorded, because the kind found along this chain decides
// static_casts, which must follow the real C++ hierarchy.
const TClassRecord* CppBaseOf(const TClassRecord* pRecord)
{
    return pRecord->m_pCppBaseClass ? pRecord->m_pCppBaseClass : pRecord->m_pBaseClass;
}

// The kind of the variant's class: the first listed class on its C++ chain
// (so derived classes share their base's form, as fpoint2 takes xpoint2's).
TScriptKind KindOf(const CQVariant& var)
{
    // The whole table is searched for one class before moving to its base, so the nearest listed
    // class decides.
    for (const TClassRecord* pRecord = var.GetClass(); pRecord; pRecord = CppBaseOf(pRecord))
    {
        if (pRecord->m_pszName && std::strcmp(pRecord->m_pszName, "font") == 0)
            return {EScriptKind::Font, 0, false};
        for (const TKindEntry& entry : s_aVariantKinds)
            if (entry.m_pRecord == pRecord)
                return entry.m_Kind;
    }
    return {EScriptKind::Generic, 0, false};
}

const char* LettersOf(int nComponents)
{
    return nComponents == 2 ? "xy" : nComponents == 3 ? "xyz" : "ltrb";
}

int AbsoluteIndex(lua_State* pState, int iIndex)
{
    // Pushing values shifts what a negative index means, so it is turned into a position from the
    // bottom: with 5 values on the stack, -2 becomes 4. Pseudo-indices such as LUA_REGISTRYINDEX
    // pass unchanged.
    return iIndex < 0 && iIndex > LUA_REGISTRYINDEX ? lua_gettop(pState) + iIndex + 1 : iIndex;
}

// The standard type error, raised in the innermost protected call.
[[noreturn]] void RaiseTypeError(lua_State* pState, int iIndex, const char* pszExpected)
{
    luaL_error(pState, "%s expected, got %s", pszExpected, luaL_typename(pState, iIndex));
    // luaL_error does not return, but its declaration does not say so; the loop satisfies
    // [[noreturn]].
    for (;;)
    {
    }
}

// The text of a string or number, converted on a copy so the value keeps its
// type; false for other values.
bool TextOfValue(lua_State* pState, int iIndex, CQString& text)
{
    const int iType = lua_type(pState, iIndex);
    if (iType != LUA_TSTRING && iType != LUA_TNUMBER)
        return false;
    lua_pushvalue(pState, iIndex);
    text = lua_tostring(pState, -1);
    lua_pop(pState, 1);
    return true;
}

double CheckNumber(lua_State* pState, int iIndex)
{
    // Strings that spell a number pass too, as lua_isnumber accepts them: "12" reads as 12.
    if (!lua_isnumber(pState, iIndex))
        RaiseTypeError(pState, iIndex, "number");
    return lua_tonumber(pState, iIndex);
}

// Colour bytes: the component times 255 rounded to nearest (ties to even),
// of which the low 8 bits remain.
int ColorByteOf(float fComponent)
{
    const TFixp scaled = TFixp{std::bit_cast<uint32_t>(fComponent)} * FixpFromInt(255);
    // The mask wraps instead of clamping: 1.0 gives 255, but 2.0 gives 510, which leaves 254.
    return FixpToInt(scaled) & 0xFF;
}

bool GenericFromLua(CQVariant& var, lua_State* pState, int iIndex)
{
    const int iType = lua_type(pState, iIndex);
    const void* pData = nullptr;
    // Stays 0 for light userdata, which is a bare pointer without a length.
    size_t uSize = 0;
    if (iType == LUA_TUSERDATA)
    {
        pData = lua_touserdata(pState, iIndex);
        uSize = lua_objlen(pState, iIndex);
    }
    else if (iType == LUA_TLIGHTUSERDATA)
        pData = lua_touserdata(pState, iIndex);
    else
        return false;
    // The value must carry the metatable registered for exactly this class; the block of a base or
    // derived class is refused.
    if (!lua_getmetatable(pState, iIndex))
        return false;
    luaL_getmetatable(pState, var.GetClass()->m_pszName);
    // For a class that was never registered the lookup pushes nil, and the comparison fails.
    const bool bOwnClass = lua_rawequal(pState, -1, -2) != 0;
    lua_pop(pState, 2);
    if (!bOwnClass || uSize > 0x7FFFFFFF)
        return false;
    return var.SetData(pData, static_cast<int>(uSize));
}

bool GenericToLua(const CQVariant& var, lua_State* pState)
{
    int iSize = 0;
    // A call with a null buffer asks for the size alone. Failing here leaves the stack untouched,
    // as nothing has been pushed yet.
    if (!var.GetData(nullptr, &iSize) || iSize < 0)
        return false;
    void* pBlock = lua_newuserdata(pState, static_cast<size_t>(iSize));
    int iCopied = iSize;
    // A block that could not be filled is zeroed, since Lua does not initialise userdata.
    if (iSize > 0 && !var.GetData(&pBlock, &iCopied))
        std::memset(pBlock, 0, static_cast<size_t>(iSize));
    luaL_getmetatable(pState, var.GetClass()->m_pszName);
    // For an unregistered class this is nil; the block then stays without a metatable, and
    // GenericFromLua would refuse it.
    if (lua_istable(pState, -1))
        lua_setmetatable(pState, -2);
    else
        lua_pop(pState, 1);
    return true;
}

// Components of a vector class, which lie in one array of 32-bit values.
void* ComponentsOf(CQVariant& var, const TScriptKind& kind)
{
    if (kind.m_eKind == EScriptKind::IntVector)
    {
        switch (kind.m_nComponents)
        {
        case 2: return static_cast<int2&>(var).m_aiValues;
        case 3: return static_cast<int3&>(var).m_aiValues;
        default: return static_cast<int4&>(var).m_aiValues;
        }
    }
    // The hardware-float classes and the fixp classes have the same layout;
    // the C++ chain says which of the two the object is.
    const bool bFixp = CQObject::CanCastTo(&var, &fixed2::s_ClassRecord) || CQObject::CanCastTo(&var, &fixed3::s_ClassRecord)
        || CQObject::CanCastTo(&var, &fixed4::s_ClassRecord);
    switch (kind.m_nComponents)
    {
    case 2: return bFixp ? static_cast<void*>(static_cast<fixed2&>(var).m_axValues) : static_cast<FLOAT2&>(var).m_afValues;
    case 3: return bFixp ? static_cast<void*>(static_cast<fixed3&>(var).m_axValues) : static_cast<FLOAT3&>(var).m_afValues;
    default: return bFixp ? static_cast<void*>(static_cast<fixed4&>(var).m_axValues) : static_cast<FLOAT4&>(var).m_afValues;
    }
}

// Reads entries 1 to 3, or 4 with alpha, on a scale of 0 to 255: 51 becomes 0.2. A missing or
// non-numeric entry gives 0, but a missing alpha gives 1.0.
bool ColorFromLua(float* pfComponents, bool bAlpha, lua_State* pState, int iIndex)
{
    if (!lua_istable(pState, iIndex))
        return false;
    for (int i = 1; i <= (bAlpha ? 4 : 3); ++i)
    {
        lua_pushinteger(pState, i);
        lua_gettable(pState, iIndex);
        const bool bNumber = lua_isnumber(pState, -1) != 0;
        const float fByte = bNumber ? ScriptNumberToFloat(lua_tonumber(pState, -1)) : 0.0f;
        lua_pop(pState, 1);
        if (i == 4)
            pfComponents[3] = bNumber ? fByte / 255.0f : 1.0f;
        else
            pfComponents[i - 1] = fByte / 255.0f;
    }
    return true;
}

bool ColorToLua(const float* pfComponents, int nComponents, lua_State* pState)
{
    lua_createtable(pState, nComponents, 0);
    for (int i = 0; i < nComponents; ++i)
    {
        lua_pushinteger(pState, ColorByteOf(pfComponents[i]));
        lua_rawseti(pState, -2, i + 1);
    }
    return true;
}

// The number, text and sid forms raise a Lua error on a wrong type, whereas the null, str, color
// and generic forms return false.
bool BindingFromLua(CQVariant& var, lua_State* pState, int iIndex)
{
    // Fixed now because some of the readers below push values before using the index.
    iIndex = AbsoluteIndex(pState, iIndex);
    const TScriptKind kind = KindOf(var);
    CQString text;
    switch (kind.m_eKind)
    {
    case EScriptKind::Null:
        return lua_type(pState, iIndex) == LUA_TNIL;
    case EScriptKind::Int:
        static_cast<int_&>(var).m_iValue = ScriptNumberToInt(CheckNumber(pState, iIndex));
        return true;
    case EScriptKind::Char:
        // The cast keeps the low 8 bits: 200 is stored as -56.
        static_cast<char_&>(var).m_cValue = static_cast<int8_t>(ScriptNumberToInt(CheckNumber(pState, iIndex)));
        return true;
    case EScriptKind::Float:
        static_cast<FLOAT&>(var).m_fValue = ScriptNumberToFloat(CheckNumber(pState, iIndex));
        return true;
    case EScriptKind::Double:
        // The number passes through the 32-bit fixp, so a double keeps no more precision than a
        // fixp.
        static_cast<double_&>(var).m_dValue = FixpToDouble(ScriptNumberToFixp(CheckNumber(pState, iIndex)));
        return true;
    case EScriptKind::Fixp:
        static_cast<fixp&>(var).m_xValue = ScriptNumberToFixp(CheckNumber(pState, iIndex));
        return true;
    case EScriptKind::Str:
        if (!TextOfValue(pState, iIndex, text))
            return false;
        static_cast<str&>(var).m_Text = text;
        return true;
    case EScriptKind::Text:
        if (!TextOfValue(pState, iIndex, text))
            RaiseTypeError(pState, iIndex, "string");
        // The keyword class is needed because the local variable text hides the type of that name.
        static_cast<class text&>(var).FromString(text);
        return true;
    case EScriptKind::Sid:
        if (!TextOfValue(pState, iIndex, text))
            RaiseTypeError(pState, iIndex, "string");
        static_cast<sid&>(var).m_Sid = CQSID(text.GetText(), true);
        return true;
    case EScriptKind::IntVector:
        return ReadIntVectorFromLua(pState, iIndex, var, static_cast<int*>(ComponentsOf(var, kind)), kind.m_nComponents * 4);
    case EScriptKind::FloatVector:
        // The fixp arrays are filled as floats too, which works because a TFixp holds a float's
        // bit pattern.
        return ReadVectorFromLua(pState, iIndex, var, static_cast<float*>(ComponentsOf(var, kind)), kind.m_nComponents * 4);
    case EScriptKind::Color:
        return ColorFromLua(static_cast<color&>(var).m_afValues, false, pState, iIndex);
    case EScriptKind::ColorA:
        return ColorFromLua(static_cast<colora&>(var).m_afValues, true, pState, iIndex);
    case EScriptKind::Font:
    case EScriptKind::Generic:
        break;
    }
    return GenericFromLua(var, pState, iIndex);
}

// On true exactly one value has been pushed, on false none; VectorIndex relies on this when it
// pushes nil instead.
bool BindingToLua(const CQVariant& var, lua_State* pState)
{
    const TScriptKind kind = KindOf(var);
    switch (kind.m_eKind)
    {
    case EScriptKind::Null:
        lua_pushnil(pState);
        return true;
    case EScriptKind::Int:
        lua_pushnumber(pState, static_cast<const int_&>(var).m_iValue);
        return true;
    case EScriptKind::Char:
        lua_pushnumber(pState, static_cast<const char_&>(var).m_cValue);
        return true;
    case EScriptKind::Float:
        lua_pushnumber(pState, FloatToScriptNumber(static_cast<const FLOAT&>(var).m_fValue));
        return true;
    case EScriptKind::Double:
        lua_pushnumber(pState, FixpToScriptNumber(FixpFromDouble(static_cast<const double_&>(var).m_dValue)));
        return true;
    case EScriptKind::Fixp:
        lua_pushnumber(pState, FixpToScriptNumber(static_cast<const fixp&>(var).m_xValue));
        return true;
    case EScriptKind::Str:
        lua_pushstring(pState, static_cast<const str&>(var).m_Text.GetText());
        return true;
    case EScriptKind::Text:
        lua_pushstring(pState, static_cast<const text&>(var).m_Text.GetText());
        return true;
    case EScriptKind::Sid:
    {
        const CQSID& id = static_cast<const sid&>(var).m_Sid;
        if (id.IsNull())
            lua_pushnil(pState);
        else
            lua_pushstring(pState, id.GetText().GetText());
        return true;
    }
    case EScriptKind::Color:
        return ColorToLua(static_cast<const color&>(var).m_afValues, 3, pState);
    case EScriptKind::ColorA:
        return ColorToLua(static_cast<const colora&>(var).m_afValues, 4, pState);
    case EScriptKind::Font:
        return false;
    // Vectors leave as userdata, not tables, so that the metamethods below can serve their
    // components.
    case EScriptKind::IntVector:
    case EScriptKind::FloatVector:
    case EScriptKind::Generic:
        break;
    }
    return GenericToLua(var, pState);
}

// ---------------------------------------------------------------- vector metamethods

enum class EElement
{
    Int,
    Float,
};

[[noreturn]] void RaiseArgError(lua_State* pState, const char* pszText)
{
    luaL_argerror(pState, 1, pszText);
    for (;;)
    {
    }
}

template <EElement Element, int N>
uint32_t* CheckVectorData(lua_State* pState)
{
    // lua_objlen gives the block's size in bytes; 3 components need 12. Light userdata has another
    // type and is refused.
    if (lua_type(pState, 1) != LUA_TUSERDATA || lua_objlen(pState, 1) < static_cast<size_t>(N) * 4)
        RaiseArgError(pState, "wrong variant");
    return static_cast<uint32_t*>(lua_touserdata(pState, 1));
}

template <EElement Element>
void PushComponent(lua_State* pState, const uint32_t* puData, int i)
{
    // The cast to int32_t restores the sign: the bits 0xFFFFFFFF are pushed as -1.
    if constexpr (Element == EElement::Int)
        lua_pushnumber(pState, static_cast<int32_t>(puData[i]));
    else
        lua_pushnumber(pState, FixpToScriptNumber(TFixp{puData[i]}));
}

template <EElement Element>
void StoreComponent(uint32_t* puData, int i, double dValue)
{
    if constexpr (Element == EElement::Int)
        puData[i] = static_cast<uint32_t>(ScriptNumberToInt(dValue));
    else
        puData[i] = ScriptNumberToFixp(dValue).m_uBits;
}

// The component index (0-based) of a key, raising the metamethod errors.
template <int N, bool Letters>
int ComponentOfKey(lua_State* pState, bool* pbCopy, bool* pbDist)
{
    // Numeric strings count as numbers, so v["2"] and v[2] both give component 1.
    const int iKeyType = lua_type(pState, 2);
    if (iKeyType == LUA_TNUMBER || (iKeyType == LUA_TSTRING && lua_isnumber(pState, 2)))
    {
        const int i = ScriptNumberToInt(lua_tonumber(pState, 2));
        if (i < 1 || i > N)
            RaiseArgError(pState, "index out of range");
        return i - 1;
    }
    // Vectors without letters take no text keys, and so neither copy nor dist.
    if (!Letters || iKeyType != LUA_TSTRING)
        RaiseArgError(pState, "wrong number/type of arguments");
    size_t uLength = 0;
    const char* pszKey = lua_tolstring(pState, 2, &uLength);
    // A null pointer means that the word is not accepted, as when writing; it then fails the
    // one-character test below. The -1 returned with the flag is not an index.
    if (pbCopy && std::strcmp(pszKey, "copy") == 0)
    {
        *pbCopy = true;
        return -1;
    }
    if (pbDist && std::strcmp(pszKey, "dist") == 0)
    {
        *pbDist = true;
        return -1;
    }
    if (uLength != 1)
        RaiseArgError(pState, "invalid argument");
    const char* pszLetters = LettersOf(N);
    const char* pFound = std::strchr(pszLetters, pszKey[0]);
    // strchr also finds the terminating zero, so a key made of one zero character has to be
    // refused separately.
    if (!pFound || pszKey[0] == 0)
        RaiseArgError(pState, "wrong number/type of arguments");
    const int p = static_cast<int>(pFound - pszLetters);
    if (p >= N)
        RaiseArgError(pState, "index out of range");
    return p;
}

// Serves reads of v[key]. A component is pushed as a number; the copy key yields a new value at
// once, without a call, and dist hands out the function itself, so v:dist(w) passes v as its first
// argument.
template <EElement Element, int N, bool Letters>
int VectorIndex(lua_State* pState)
{
    const uint32_t* puData = CheckVectorData<Element, N>(pState);
    bool bCopy = false;
    bool bDist = false;
    const int i = ComponentOfKey<N, Letters>(pState, &bCopy, &bDist);
    if (bCopy)
    {
        CQVariant* pCopy = CreateVariantFromLua(pState, 1);
        // The arguments are dropped once the variant has been built, which leaves the result as
        // the sole value.
        lua_settop(pState, 0);
        if (!pCopy || !pCopy->ToLua(pState))
            lua_pushnil(pState);
        // The new userdata is a block of its own, so the variant can go.
        delete pCopy;
        return 1;
    }
    if (bDist)
    {
        lua_pushcfunction(pState, &ScriptGetDistance);
        return 1;
    }
    PushComponent<Element>(pState, puData, i);
    return 1;
}

// Writes into the userdata block itself; the variant it was made from keeps its value.
template <EElement Element, int N, bool Letters>
int VectorNewIndex(lua_State* pState)
{
    uint32_t* puData = CheckVectorData<Element, N>(pState);
    const int i = ComponentOfKey<N, Letters>(pState, nullptr, nullptr);
    const double dValue = luaL_checknumber(pState, 3);
    StoreComponent<Element>(puData, i, dValue);
    return 0;
}

template <EElement Element, int N, bool Letters>
void SetIndexers(lua_State* pState)
{
    // lua_pushcfunction is a macro: without the outer parentheses the commas between the template
    // arguments would split its argument.
    lua_pushcfunction(pState, (&VectorIndex<Element, N, Letters>));
    lua_setfield(pState, -2, "__index");
    lua_pushcfunction(pState, (&VectorNewIndex<Element, N, Letters>));
    lua_setfield(pState, -2, "__newindex");
}

// Turns the run-time count into one of the compiled instances; a count other than 2 or 3 is taken
// as 4.
template <EElement Element>
void SetIndexersOf(lua_State* pState, int N, bool bLetters)
{
    if (N == 2)
        bLetters ? SetIndexers<Element, 2, true>(pState) : SetIndexers<Element, 2, false>(pState);
    else if (N == 3)
        bLetters ? SetIndexers<Element, 3, true>(pState) : SetIndexers<Element, 3, false>(pState);
    else
        bLetters ? SetIndexers<Element, 4, true>(pState) : SetIndexers<Element, 4, false>(pState);
}

// Expects the metatable on top of the stack. Other kinds get no indexers.
void BindingAddIndexers(const CQVariant& var, lua_State* pState)
{
    const TScriptKind kind = KindOf(var);
    if (kind.m_eKind == EScriptKind::IntVector)
        SetIndexersOf<EElement::Int>(pState, kind.m_nComponents, kind.m_bLetters);
    else if (kind.m_eKind == EScriptKind::FloatVector)
        SetIndexersOf<EElement::Float>(pState, kind.m_nComponents, kind.m_bLetters);
}

bool BindingRegisterType(const CQVariant& var, lua_State* pState)
{
    const char* pszName = var.GetClass()->m_pszName;
    // An existing metatable of this name is reused and its fields are set again.
    luaL_newmetatable(pState, pszName);
    // BindingCreateFromLua reads this field to find the class to create.
    lua_pushstring(pState, pszName);
    lua_setfield(pState, -2, "__typename");
    // With __metatable set, a script's getmetatable returns this string and its setmetatable
    // fails; the C functions used here still reach the real table.
    lua_pushstring(pState, "readonly");
    lua_setfield(pState, -2, "__metatable");
    lua_pushcfunction(pState, &ScriptVariantToString);
    lua_setfield(pState, -2, "__tostring");
    var.AddScriptIndexers(pState);
    lua_pop(pState, 1);
    lua_getglobal(pState, "cql");
    if (!lua_istable(pState, -1))
    {
        lua_pop(pState, 1);
        return false;
    }
    // The position of the cql table. If ToLua pushes a value, it becomes the field of cql named
    // after the class; the last settop removes the table and anything left above it.
    const int iTop = lua_gettop(pState);
    if (var.ToLua(pState) && lua_gettop(pState) > iTop)
        lua_setfield(pState, iTop, pszName);
    lua_settop(pState, iTop - 1);
    return true;
}

// Runs under lua_pcall, with the variant at index 1 and the source value at 2.
int ProtectedFromLua(lua_State* pState)
{
    static_cast<CQVariant*>(lua_touserdata(pState, 1))->FromLua(pState, 2);
    return 0;
}

// Raises the error CreateVariantFromLua would raise for the value, before
// anything is allocated.
void CheckTypeName(lua_State* pState, int iIndex)
{
    // Strings are skipped because they share the metatable of Lua's string library, which is not a
    // variant's; BindingCreateFromLua also handles them before looking at metatables.
    if (lua_type(pState, iIndex) == LUA_TSTRING || !lua_getmetatable(pState, iIndex))
        return;
    lua_getfield(pState, -1, "__typename");
    if (lua_type(pState, -1) != LUA_TSTRING)
        RaiseTypeError(pState, -1, "string");
    lua_pop(pState, 2);
}

// The caller owns the result. 5 and "5" give a fixp and "abc" a str; nil and other values without
// a metatable give null; the rest are built from the class named in their metatable.
CQVariant* BindingCreateFromLua(lua_State* pState, int iIndex)
{
    iIndex = AbsoluteIndex(pState, iIndex);
    const int iType = lua_type(pState, iIndex);
    CQVariant* pResult = nullptr;
    if (iType == LUA_TNUMBER || (iType == LUA_TSTRING && lua_isnumber(pState, iIndex)))
        pResult = new fixp;
    else if (iType == LUA_TSTRING)
        pResult = new str;
    else if (iType == LUA_TNIL || iType == LUA_TNONE || !lua_getmetatable(pState, iIndex))
        return nullptr;
    // Here the metatable is on the stack, left by the lua_getmetatable test above; the pop of two
    // removes it together with the name.
    if (!pResult)
    {
        lua_getfield(pState, -1, "__typename");
        if (lua_type(pState, -1) != LUA_TSTRING)
            RaiseTypeError(pState, -1, "string");
        const CQString className(lua_tostring(pState, -1));
        lua_pop(pState, 2);
        CQObject* pObject = FindClassByName(className.GetText()) ? CreateObjectByName(className.GetText()) : nullptr;
        // A registered class need not be a variant, so the object is deleted when the cast fails.
        pResult = CastToVariant(pObject);
        if (!pResult)
        {
            delete pObject;
            return nullptr;
        }
    }
    // The value keeps its default when it cannot be read; an error raised
    // while reading frees the new variant before it unwinds further.
    lua_pushcfunction(pState, &ProtectedFromLua);
    lua_pushlightuserdata(pState, pResult);
    lua_pushvalue(pState, iIndex);
    if (lua_pcall(pState, 2, 0, 0) != 0)
    {
        delete pResult;
        // lua_pcall left the error value on top, and lua_error raises it again.
        lua_error(pState);
    }
    return pResult;
}

const TScriptVariantBinding s_ScriptVariantBinding = {
    &BindingCreateFromLua, &BindingFromLua, &BindingToLua, &BindingRegisterType, &BindingAddIndexers,
};

// The comma expression makes the call part of initialising a constant, so the binding is installed
// during static initialisation.
const bool s_bScriptVariantBindingSet = (SetScriptVariantBinding(&s_ScriptVariantBinding), true);
}

namespace
{
// Reads the table's entries 1..n into n = iByteSize / 4 components, each
// converted by toComponent; a value that is not a table goes the generic way.
template <typename TComponent, typename TConvert>
bool ReadComponentsFromLua(lua_State* pState, int iIndex, CQVariant& var, TComponent* pComponents, int iByteSize,
                           TConvert toComponent)
{
    iIndex = AbsoluteIndex(pState, iIndex);
    if (!lua_istable(pState, iIndex))
        return GenericFromLua(var, pState, iIndex);
    const int iTop = lua_gettop(pState);
    // 12 bytes mean entries 1 to 3. Components are stored as they are read, so a nil at entry 3
    // returns false with the first two already changed.
    for (int i = 0; i < iByteSize / 4; ++i)
    {
        lua_pushinteger(pState, i + 1);
        lua_gettable(pState, iIndex);
        if (lua_isnil(pState, -1))
        {
            lua_settop(pState, iTop);
            return false;
        }
        pComponents[i] = toComponent(CheckNumber(pState, -1));
        lua_pop(pState, 1);
    }
    lua_settop(pState, iTop);
    return true;
}
}

bool ReadIntVectorFromLua(lua_State* pState, int iIndex, CQVariant& var, int* piComponents, int iByteSize)
{
    return ReadComponentsFromLua(pState, iIndex, var, piComponents, iByteSize,
                                 [](auto number) { return ScriptNumberToInt(number); });
}

bool ReadVectorFromLua(lua_State* pState, int iIndex, CQVariant& var, float* pfComponents, int iByteSize)
{
    return ReadComponentsFromLua(pState, iIndex, var, pfComponents, iByteSize,
                                 [](auto number) { return ScriptNumberToFloat(number); });
}

int ScriptGetDistance(lua_State* pState)
{
    // Both arguments are checked first, so that a bad type name in the second does not raise its
    // error while the first variant is already allocated.
    CheckTypeName(pState, 1);
    CheckTypeName(pState, 2);
    CQVariant* pA = CreateVariantFromLua(pState, 1);
    CQVariant* pB = CreateVariantFromLua(pState, 2);
    // If either value cannot be made into a variant, the distance is zero.
    const TFixp xDistance = pA && pB ? VariantDistance(*pA, *pB) : g_fixpZero;
    delete pA;
    delete pB;
    lua_pushnumber(pState, FixpToScriptNumber(xDistance));
    return 1;
}

// Serves as __tostring; a value that gives no variant prints as an empty text.
int ScriptVariantToString(lua_State* pState)
{
    CQVariant* pValue = CreateVariantFromLua(pState, 1);
    const CQString text = pValue ? pValue->ToValueText() : CQString();
    delete pValue;
    lua_pushstring(pState, text.GetText());
    return 1;
}

// Registers under cql and GetDistance the same function that the dist key of a vector returns.
static const TScriptRegistrar s_GetDistanceRegistrar({"cql", "GetDistance", nullptr, &ScriptGetDistance, nullptr});
