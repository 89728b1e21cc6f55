#pragma once
// The game's mounts on the virtual file system: "EXE/" on the executable's
// folder, "LOCAL/" on the local folder ("-local_dir" on the command line,
// else the user's data folder) and "DATA/" on the game folder's "data/"
// (the game folder is the executable's parent).
class CQFiles;
class CQString;

bool InitGameFileSystem(CQFiles& files, const CQString& commandLine);
