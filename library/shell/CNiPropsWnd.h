#pragma once
// The property window's event ids; the category is taken at start-up.
#include <cstdint>

class CNiPropsWnd
{
public:
    static uint32_t EVENT_CREATEEDIT;
    static uint32_t EVENT_DESTROYEDIT;
    static uint32_t EVENT_ACCEPTEDIT;
    static uint32_t EVENT_ADVANCEDEDIT;
};
