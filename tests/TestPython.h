#pragma once

#include <cstdlib>
#include <string>

// The interpreter that runs the tools' Python scripts in tests: the one the
// build found (CTest passes it in QUANDOR_PYTHON), else python3 on the PATH.
inline std::string TestPython()
{
    const char* pszPython = std::getenv("QUANDOR_PYTHON");
    return pszPython && *pszPython ? pszPython : "python3";
}
