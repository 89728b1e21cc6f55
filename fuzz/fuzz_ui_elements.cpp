// Element tables of the scripted interface built from the input: any class,
// any keys (the ones the elements read and others), values of every type
// (numbers, strings, booleans, vectors, anchor tables naming other elements,
// nested element tables), then loaded, laid out at two screen sizes, drawn,
// given input and events, and deleted.
#include "fuzz/UiScriptFuzz.h"

namespace
{
const char* const s_apszClasses[] = {"uiwnd", "uitext", "uiimg", "uiback", "uipanel"};
const char* const s_apszKeys[] = {"layer",  "hidden",     "alpha",         "size",   "anchors",          "keyboard",
                                  "mouse",  "str",        "font",          "color",  "halign",           "valign",
                                  "take_str_size", "auto_adjust_height", "shadow_ofs", "wordbrake", "texture",
                                  "coords", "tiled",      "take_texture_size", "texture_auto_coords", "shader",
                                  "virtual", "OnLoad",    "x"};
const char* const s_apszStrings[] = {"TOPLEFT", "BOTTOMRIGHT", "ALL", "CENTER", "+5", "-15", "DIALOG", "LEFT",
                                     "TOP", "W1", "W2.e3", "<link=a:b>x</link>", "Sans,12b", "[#] [#]", ""};

const uifuzz::TTables s_kTables = {
    "DESKTOP = uiwnd { keyboard = true }\nFuzzBuild()\n",
    s_apszClasses, sizeof(s_apszClasses) / sizeof(*s_apszClasses),
    s_apszKeys, sizeof(s_apszKeys) / sizeof(*s_apszKeys),
    s_apszStrings, sizeof(s_apszStrings) / sizeof(*s_apszStrings),
    nullptr, 0,
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    return uifuzz::RunOneInput(s_kTables, pData, uSize, [](CQUI& ui) {
        for (const uint32_t* pId : {&CQInput::MOUSE_MOVE, &CQInput::MOUSE_LBD, &CQInput::MOUSE_MOVE,
                                    &CQInput::MOUSE_LBU, &CQInput::KEY_DOWN})
        {
            CQInput::CEvent e(pId, CQInput::KEY_RETURN);
            e.m_iX = uifuzz::s_Input.Byte() * 8;
            e.m_iY = uifuzz::s_Input.Byte() * 4;
            ui.OnInput(&e);
        }
    });
}
