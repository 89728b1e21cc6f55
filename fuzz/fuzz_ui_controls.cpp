// Control tables of the scripted interface built from the input: buttons,
// edit fields, sliders and scroll bars (with the other element classes as
// their state panels, thumbs and arrows) under any keys the controls read
// and others, values of every type, then loaded, drawn, and given a run of
// mouse, key and character events drawn from the input, and deleted.
#include "fuzz/UiScriptFuzz.h"

namespace
{
const char* const s_apszClasses[] = {"uibtn", "uiedit", "uislider", "uiscroll", "uiwnd", "uitext", "uiimg"};
const char* const s_apszKeys[] = {"layer",    "hidden",        "size",     "anchors",   "keyboard",     "mouse",
                                  "str",      "font",          "color",    "sound",     "click_on_mouse_down",
                                  "password", "readonly",      "parsing",  "maxchars",  "autocaps",     "allowed_chars",
                                  "vertical", "range",         "virtual",  "OnClick",   "OnScroll",     "x"};
// The names the controls look for among their children.
const char* const s_apszChildNames[] = {"NormalImage", "HighImage", "PushImage", "DisableImage", "NormalText",
                                        "HighText",    "PushText",  "ThumbBtn",  "UpBtn",        "DownBtn",
                                        "Slider",      "e1",        "e2"};
const char* const s_apszStrings[] = {"TOPLEFT", "LEFT", "ALL", "CENTER", "+5", "click", "0123456789", "abc",
                                     "TOP", "W1", "W2.e3", "<b>x</b><color=1,2,3>y", "Sans,12b", "<link=a", ""};

const uifuzz::TTables s_kTables = {
    "DESKTOP = uiwnd { keyboard = true }\nsounds = { click = 'c.wav' }\nFuzzBuild()\n",
    s_apszClasses, sizeof(s_apszClasses) / sizeof(*s_apszClasses),
    s_apszKeys, sizeof(s_apszKeys) / sizeof(*s_apszKeys),
    s_apszStrings, sizeof(s_apszStrings) / sizeof(*s_apszStrings),
    s_apszChildNames, sizeof(s_apszChildNames) / sizeof(*s_apszChildNames),
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    return uifuzz::RunOneInput(s_kTables, pData, uSize, [](CQUI& ui) {
        uifuzz::TInput& in = uifuzz::s_Input;
        const uint32_t* const apEvents[] = {&CQInput::MOUSE_MOVE, &CQInput::MOUSE_LBD, &CQInput::MOUSE_LBU,
                                            &CQInput::MOUSE_RBD,  &CQInput::MOUSE_RBU, &CQInput::MOUSE_MBD,
                                            &CQInput::MOUSE_MBU,  &CQInput::KEY_DOWN,  &CQInput::KEY_UP,
                                            &CQInput::KEY_CHAR,   &CQInput::MOUSE_WHEEL_UP};
        const int aiKeys[] = {258, 260, 261, 262, 266, 270, 271, 272, 274, 280, 300};
        for (int i = 0; i < 64 && in.More(); ++i)
        {
            const uint8_t uKind = in.Byte();
            if (uKind == 0xFF)
            {
                ui.Render(float(in.Byte()) / 8.0f);
                continue;
            }
            const uint32_t* pId = apEvents[uKind % (sizeof(apEvents) / sizeof(*apEvents))];
            CQInput::CEvent e(pId, aiKeys[in.Byte() % (sizeof(aiKeys) / sizeof(*aiKeys))]);
            e.m_iX = in.Byte() * 8;
            e.m_iY = in.Byte() * 4;
            e.m_uFlags = in.Byte() & 0x3F;
            e.m_cChar = char16_t(in.Byte() << 8 | in.Byte());
            ui.OnInput(&e);
            if ((uKind & 0x30) == 0x30)
                ui.Render(0.5f);
        }
    });
}
