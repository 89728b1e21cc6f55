#include "library/shell/CNiPropsWnd.h"

#include "library/shell/CQEventCategory.h"

uint32_t CNiPropsWnd::EVENT_CREATEEDIT = 0;
uint32_t CNiPropsWnd::EVENT_DESTROYEDIT = 0;
uint32_t CNiPropsWnd::EVENT_ACCEPTEDIT = 0;
uint32_t CNiPropsWnd::EVENT_ADVANCEDEDIT = 0;

namespace
{
TEventEntry s_aPropsEvents[] = {
    {"CNiPropsWnd::EVENT_CREATEEDIT", &CNiPropsWnd::EVENT_CREATEEDIT},
    {"CNiPropsWnd::EVENT_DESTROYEDIT", &CNiPropsWnd::EVENT_DESTROYEDIT},
    {"CNiPropsWnd::EVENT_ACCEPTEDIT", &CNiPropsWnd::EVENT_ACCEPTEDIT},
    {"CNiPropsWnd::EVENT_ADVANCEDEDIT", &CNiPropsWnd::EVENT_ADVANCEDEDIT},
};
TEventCategory s_PropsCategory = {0, 4, s_aPropsEvents};
}  // namespace

static const CQEventCategoryRegistrar s_PropsEventRegistrar(s_PropsCategory);
