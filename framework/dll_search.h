#pragma once

// Limits where Windows looks for DLLs that the process loads by name to the
// system folder, so that a DLL planted beside the executable (a downloads
// folder) is never loaded. Needs SetDefaultDllDirectories (Windows 8, or 7
// and Vista with KB2533623), looked up at run time; where Windows lacks it,
// does nothing. Returns whether the search is now limited.
bool RestrictDllSearchToSystem() noexcept;
