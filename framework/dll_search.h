#pragma once

// How far the DLL search of the process is limited.
enum class DllSearchLimit {
  kNone,             // Windows has neither function
  kNoCurrentFolder,  // the current folder is out of the search
  kSystemFolder,     // only the system folder is searched
};

// Limits where Windows looks for DLLs that the process loads by name, so
// that a DLL planted where the tool is started from (a downloads folder) is
// never loaded: to the system folder where Windows has
// SetDefaultDllDirectories (Windows 8, or 7 and Vista with KB2533623), else
// at least without the current folder (SetDllDirectoryA, XP SP1 and later).
// Both are looked up at run time.
DllSearchLimit LimitDllSearch() noexcept;

// The two steps, each on its own: each returns whether Windows has the
// function and took the call.
bool RestrictDllSearchToSystem() noexcept;
bool RemoveCurrentFolderFromDllSearch() noexcept;
