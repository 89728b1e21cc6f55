#pragma once
// Saving a file so that a crash never leaves half of it: the content goes to
// "<path>.tmp", which is renamed over the file only when every write worked.
class CQFile;

// pfnWrite writes the whole content and answers whether every write worked.
// The temporary file is synced to the disk before the rename, and the folder
// after it. False (and no temporary file left) when no file system is
// installed, the path names no file, the temporary file cannot be made, the
// writer or the sync fails or the rename fails; the old file is then as it
// was.
bool WriteFileReplacing(const char* pszPath, bool (*pfnWrite)(CQFile& file, void* pContext), void* pContext);
