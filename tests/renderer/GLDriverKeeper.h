#pragma once
// Keeps the GL driver's modules mapped once a context has been made. The
// driver is unloaded when the last context goes, and the allocations it
// keeps for the process would then show as leaks from an unknown module;
// kept loaded, they are named, and the leak checker's suppressions
// (tools/lsan-gl-driver.supp) can tell them from ours.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

inline void KeepGLDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void*) -> int {
            const char* pcName = pInfo->dlpi_name;
            if (!pcName || !*pcName)
                return 0;
            for (const char* pcPart : {"_dri.so", "libgallium", "libLLVM", "libEGL", "libGLX", "libglapi", "libGL.so",
                                       "libOpenGL", "libGLdispatch", "libdrm", "libgbm", "libxcb"})
            {
                if (std::strstr(pcName, pcPart))
                {
                    dlopen(pcName, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                    break;
                }
            }
            return 0;
        },
        nullptr);
}
