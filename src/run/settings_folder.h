// The folder that holds VellInfo.cfg and VellQor.db. A copy of the program in
// a folder its user can write to is portable and keeps them beside itself; an
// installed program (in /usr/bin, say) keeps them in the user's configuration
// folder instead, so that the collection is still saved.
#pragma once

#include <string>

// Whether the program's folder (ending with '/') is one a package or an
// install puts programs in: one of the system's program folders, or
// installBinFolder (the bin folder of the prefix the program was built for;
// null or empty for none). Such a folder is not the user's, even when the
// user (root) may write to it.
[[nodiscard]] bool isInstalledProgramFolder(const std::string& programFolder, const char* installBinFolder);

// The decision alone, from what the system says: the program's folder (ending
// with '/') when it is a portable copy (writable, and not an installed
// program's folder unless VellInfo.cfg or VellQor.db sits there); otherwise
// $XDG_CONFIG_HOME/VellQor/ when that variable is an absolute path, else
// <home>/.config/VellQor/ when the home folder is an absolute path. With
// neither, the program's folder is kept (nothing better is known). Null
// stands for an unset variable.
[[nodiscard]] std::string chooseSettingsFolder(const std::string& programFolder, bool portable,
                                               const char* xdgConfigHome, const char* home);

// The settings folder of this process: the running program's folder, its
// writability, the environment, and the password database when HOME is unset.
// usersFolder tells whether it is the user's configuration folder rather than
// the program's own. False when the program's own path cannot be had. Makes
// nothing.
[[nodiscard]] bool findSettingsFolder(std::string& folder, bool* usersFolder = nullptr);

// Makes the folder and any missing folder above it, each for the user alone
// (mode 0700, as the XDG rules ask), so that the user's configuration folder
// is there before a run locks it or writes into it. True when the folder
// exists afterwards.
[[nodiscard]] bool makeFolderPath(const std::string& folder);

// The program's folder from the program's full path: everything up to its
// last '/', with that '/' kept. False when the path holds no '/'.
[[nodiscard]] bool programFolderFromPath(const std::string& programPath, std::string& folder);
