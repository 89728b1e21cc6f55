#include "engine/scene/NiStencilProperty.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
// A value from a file beyond the named ones prints as a number.
char* NamedLine(const char* pcName, uint32_t uiValue, const char* const* ppcLines, uint32_t uiCount)
{
    if (uiValue < uiCount)
        return DebugTextFormat(ppcLines[uiValue], pcName);
    return DebugTextUnsigned(pcName, uiValue);
}

const char* const s_apcTest[] = {"%s = TEST_NEVER",   "%s = TEST_LESS",     "%s = TEST_EQUAL",
                                 "%s = TEST_LESSEQUAL", "%s = TEST_GREATER", "%s = TEST_NOTEQUAL",
                                 "%s = TEST_GREATEREQUAL", "%s = TEST_ALWAYS"};
const char* const s_apcAction[] = {"%s = ACTION_KEEP",      "%s = ACTION_ZERO",      "%s = ACTION_REPLACE",
                                   "%s = ACTION_INCREMENT", "%s = ACTION_DECREMENT", "%s = ACTION_INVERT"};
const char* const s_apcDraw[] = {"%s = DRAW_CCW_OR_BOTH", "%s = DRAW_CCW", "%s = DRAW_CW", "%s = DRAW_BOTH"};
} // namespace

NiObject* NiStencilProperty::CreateClone(NiCloneContext& context)
{
    NiStencilProperty* pClone = new NiStencilProperty;
    CopyMembers(pClone, context);
    pClone->m_bEnable = m_bEnable;
    pClone->m_eTest = m_eTest;
    pClone->m_uiRef = m_uiRef;
    pClone->m_uiMask = m_uiMask;
    pClone->m_eFailAct = m_eFailAct;
    pClone->m_eZFailAct = m_eZFailAct;
    pClone->m_ePassAct = m_ePassAct;
    pClone->m_eDrawMode = m_eDrawMode;
    return pClone;
}

void NiStencilProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    LoadOldFlagsWord(stream);
    uint8_t ucEnable = 0;
    stream.ReadU8(ucEnable);
    m_bEnable = ucEnable != 0;
    uint32_t auiField[5] = {};
    stream.ReadU32(auiField[0]);
    stream.ReadU32(m_uiRef);
    stream.ReadU32(m_uiMask);
    for (uint32_t i = 1; i < 5; i++)
        stream.ReadU32(auiField[i]);
    m_eTest = (TestFunc)auiField[0];
    m_eFailAct = (Action)auiField[1];
    m_eZFailAct = (Action)auiField[2];
    m_ePassAct = (Action)auiField[3];
    m_eDrawMode = (DrawMode)auiField[4];
}

void NiStencilProperty::SaveToStream(NiSceneStream& stream)
{
    NiProperty::SaveToStream(stream);
    stream.WriteU8(m_bEnable ? 1 : 0);
    stream.WriteU32(m_eTest);
    stream.WriteU32(m_uiRef);
    stream.WriteU32(m_uiMask);
    stream.WriteU32(m_eFailAct);
    stream.WriteU32(m_eZFailAct);
    stream.WriteU32(m_ePassAct);
    stream.WriteU32(m_eDrawMode);
}

bool NiStencilProperty::IsEqual(const NiObject* pOther) const
{
    if (!NiProperty::IsEqual(pOther))
        return false;
    const NiStencilProperty* p = static_cast<const NiStencilProperty*>(pOther);
    return m_bEnable == p->m_bEnable && m_eTest == p->m_eTest && m_uiRef == p->m_uiRef && m_uiMask == p->m_uiMask &&
           m_eFailAct == p->m_eFailAct && m_eZFailAct == p->m_eZFailAct && m_ePassAct == p->m_ePassAct &&
           m_eDrawMode == p->m_eDrawMode;
}

void NiStencilProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, false);
    lines.Add(DebugTextBool("m_bEnable", m_bEnable));
    lines.Add(DebugTextUnsigned("m_uiRef", m_uiRef));
    lines.Add(DebugTextUnsigned("m_uiMask", m_uiMask));
    lines.Add(NamedLine("m_eTest", m_eTest, s_apcTest, 8));
    lines.Add(NamedLine("m_eFailAct", m_eFailAct, s_apcAction, 6));
    lines.Add(NamedLine("m_eZFailAct", m_eZFailAct, s_apcAction, 6));
    lines.Add(NamedLine("m_ePassAct", m_ePassAct, s_apcAction, 6));
    lines.Add(NamedLine("m_eDrawMode", m_eDrawMode, s_apcDraw, 4));
}

NI_IMPLEMENT_CLASS(NiStencilProperty, NiProperty)
NI_REGISTER_LOADER("NiStencilProperty", NiStencilProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiStencilProperty)
