#pragma once
// OpenAL Soft's wave-file output for the tests. The library reads its
// configuration once per process, when the first device opens, and any test
// of the program may open one: the configuration is set as the program
// starts. Every device that opens rewrites the one file (48 kHz, 16-bit
// stereo).
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tests/foundation/TestTempDir.h"

inline const std::string& OpenALWavePath()
{
    static TestTempDir s_Dir("openal_game");
    static const std::string s_strPath = [] {
        const std::string strWave = s_Dir.Folder("out" + std::to_string(getpid()) + ".wav");
        s_Dir.Write("alsoft.conf", "[general]\n"
                                   "drivers = wave\n"
                                   "channels = stereo\n"
                                   "sample-type = int16\n"
                                   "frequency = 48000\n"
                                   "hrtf = false\n"
                                   "dither = false\n"
                                   "output-limiter = false\n"
                                   "[wave]\n"
                                   "file = " + strWave + "\n");
        setenv("ALSOFT_CONF", s_Dir.Folder("alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return strWave;
    }();
    return s_strPath;
}

inline const bool g_bOpenALWaveAtStart = !OpenALWavePath().empty();
