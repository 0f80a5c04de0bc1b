// The texts in which the program's paths differ between systems, kept in one
// place so that no module needs to know which system it runs on. Windows
// keeps the program's original forms (backslash, "C:\", "i:\moveit\"); the
// POSIX forms and the reasons for them are in PLATFORM.md of the project
// notes.
#pragma once

#ifdef _WIN32

// Every path the program builds or prints.
inline constexpr char kPathSeparator = '\\';
// Windows takes either in a path it is given.
inline constexpr const char* kPathSeparators = "\\/";
// Where a text report goes when the start folder refuses it.
inline constexpr const char* kFallbackFolder = "C:\\";
// The destination folder of a fixed-folder move.
inline constexpr const char* kFixedMoveFolder = "i:\\moveit\\";
// What a text report's "\n" becomes on disk (text mode).
inline constexpr const char* kTextLineEnd = "\r\n";

#else

inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparators = "/";
// No such folder is everyone's on POSIX: the user's home folder serves,
// asked of the seam when needed (nullptr here says so).
inline constexpr const char* kFallbackFolder = nullptr;
inline constexpr const char* kFixedMoveFolder = "/mnt/i/moveit/";
inline constexpr const char* kTextLineEnd = "\n";

#endif

inline constexpr bool isPathSeparator(char c) {
  for (const char* s = kPathSeparators; *s; ++s)
    if (*s == c) return true;
  return false;
}
