// The folder that holds VellInfo.cfg and VellQor.db. A copy of the program in
// a folder its user can write to is portable and keeps them beside itself; an
// installed program (in /usr/bin, say) keeps them in the user's configuration
// folder instead, so that the collection is still saved.
#pragma once

#include <string>

// The decision alone, from what the system says: the program's folder (ending
// with '/') when it is writable; otherwise $XDG_CONFIG_HOME/VellQor/ when that
// variable is an absolute path, else <home>/.config/VellQor/ when the home
// folder is an absolute path. With neither, the program's folder is kept
// (nothing better is known). Null stands for an unset variable.
[[nodiscard]] std::string chooseSettingsFolder(const std::string& programFolder, bool programFolderWritable,
                                               const char* xdgConfigHome, const char* home);

// The settings folder of this process: the running program's folder, its
// writability, the environment, and the password database when HOME is unset.
// usersFolder tells whether it is the user's configuration folder rather than
// the program's own. False when the program's own path cannot be had. Makes
// nothing.
[[nodiscard]] bool findSettingsFolder(std::string& folder, bool* usersFolder = nullptr);

// Makes the folder and any missing folder above it, so that the first file
// written into the user's configuration folder finds it there. True when the
// folder exists afterwards.
[[nodiscard]] bool makeFolderPath(const std::string& folder);

// The program's folder from the program's full path: everything up to its
// last '/', with that '/' kept. False when the path holds no '/'.
[[nodiscard]] bool programFolderFromPath(const std::string& programPath, std::string& folder);
