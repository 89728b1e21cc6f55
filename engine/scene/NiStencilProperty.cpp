/*
 * Holds the stencil test, reference, mask, three actions and draw mode, and copies, streams,
 * compares and prints them. Loading and saving share one field order, with the enums stored as
 * 32-bit words. A new field has to be added by hand to the clone, load, save, comparison and debug
 * code, since each lists the fields itself.
 */
#include "engine/scene/NiStencilProperty.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
// Numbered the other way from the alpha and z-buffer tests at both ends.
const char* const s_apcTestNames[] = {"TEST_NEVER",   "TEST_LESS",     "TEST_EQUAL",        "TEST_LESSEQUAL",
                                      "TEST_GREATER", "TEST_NOTEQUAL", "TEST_GREATEREQUAL", "TEST_ALWAYS"};
// Indexed by the numeric action value, so the order has to follow the Action enum; value 2 prints
// ACTION_REPLACE.
const char* const s_apcActionNames[] = {"ACTION_KEEP",      "ACTION_ZERO",      "ACTION_REPLACE",
                                        "ACTION_INCREMENT", "ACTION_DECREMENT", "ACTION_INVERT"};
const char* const s_apcDrawNames[] = {"DRAW_CCW_OR_BOTH", "DRAW_CCW", "DRAW_CW", "DRAW_BOTH"};
} // namespace

NiObject* NiStencilProperty::CreateClone(NiCloneContext& context)
{
    NiStencilProperty* pClone = new NiStencilProperty;
    CopyMembers(pClone, context);
    // CopyMembers is not relied on for the stencil state; each field is assigned here.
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
    // SaveToStream writes no counterpart to this word, so for streams saved there this step must
    // consume nothing, or the fields after it would shift.
    LoadOldFlagsWord(stream);
    uint8_t ucEnable = 0;
    stream.ReadU8(ucEnable);
    m_bEnable = ucEnable != 0;
    // Enums are read as plain words and cast afterwards. Slot 0 is the test, which precedes the
    // reference and mask in the stream; slots 1 to 4 are the fail, z-fail and pass actions and the
    // draw mode.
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
    // The enable flag does not short-circuit the rest: two disabled properties with different
    // masks still compare unequal.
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
    // The last argument is the table's entry count and has to change along with the table.
    lines.Add(DebugTextNamed("m_eTest", m_eTest, s_apcTestNames, 8));
    lines.Add(DebugTextNamed("m_eFailAct", m_eFailAct, s_apcActionNames, 6));
    lines.Add(DebugTextNamed("m_eZFailAct", m_eZFailAct, s_apcActionNames, 6));
    lines.Add(DebugTextNamed("m_ePassAct", m_ePassAct, s_apcActionNames, 6));
    lines.Add(DebugTextNamed("m_eDrawMode", m_eDrawMode, s_apcDrawNames, 4));
}

NI_IMPLEMENT_CLASS(NiStencilProperty, NiProperty)
NI_REGISTER_LOADER("NiStencilProperty", NiStencilProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiStencilProperty)
