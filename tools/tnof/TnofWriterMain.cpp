// tnof_writer FACE.ttf "Face Name" PIXELS FIRST END OUT.fnt: writes one
// range of the face as a bitmap font file.
#include <cstdio>
#include <cstdlib>

#include "tools/tnof/TnofWriter.h"

int main(int argc, char** argv)
{
    if (argc != 7)
    {
        fprintf(stderr, "usage: %s FACE.ttf NAME PIXELS FIRST END OUT\n", argv[0]);
        return 2;
    }
    TTnofFont kFont;
    if (!WriteTnofFont(argv[1], argv[2], atoi(argv[3]), uint16_t(atoi(argv[4])), uint16_t(atoi(argv[5])), kFont))
    {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    FILE* pOut = fopen(argv[6], "wb");
    if (!pOut || fwrite(kFont.m_kBytes.data(), 1, kFont.m_kBytes.size(), pOut) != kFont.m_kBytes.size())
        return 1;
    fclose(pOut);
    return 0;
}
