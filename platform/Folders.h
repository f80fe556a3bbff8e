// Where the program and the user's files live on Linux: the stand-ins for the Windows
// configuration store (install folder) and shell folders (documents folder).
#pragma once

#include <filesystem>

namespace Platform {

// The install folder: $TAMBORO_INSTALL_DIR when set and not empty, else the folder that
// holds the running executable. The factory content lies in its "data" folder and our
// plug-ins in its "plugins" folder. It may be read-only.
std::filesystem::path InstallDirectory();

// The user's documents folder, as the desktop names it: XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) when that folder exists, else
// $HOME/Documents. Not created here.
std::filesystem::path UserDocumentsDirectory();

// The user's home folder: $HOME, else the password database's entry.
std::filesystem::path HomeDirectory();

}  // namespace Platform
