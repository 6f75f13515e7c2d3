// Shared pieces of the core tests: the host on the virtual clock, and a local stand-in for the script engine's
// load of the common variables file (the core tests link only host and core).
#pragma once

#include <string>

namespace hv::test {

// Clears every variable.
void ResetVariables();
// Makes the stand-in's load of the global variables fail (or succeed again).
void FailGlobalVariablesLoad(bool fail);
// A fresh empty folder below the test's temporary folder.
std::string FreshDir(const std::string& name);
// Points HOME and the XDG folders below `home`, so that no test touches the user's own folders; Restore undoes it.
void IsolateUserFolders(const std::string& home);
void RestoreUserFolders();

}  // namespace hv::test
