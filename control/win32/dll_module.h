// The loaded module: its instance handle and path, and the count of live
// objects and server locks that decides whether it may be unloaded.
#pragma once

#include <windows.h>

#include <string>

namespace tarvox::win32 {

HINSTANCE ModuleInstance();
// The module's path as the system's ANSI (CP949) text and as UTF-16, and
// its folder (without a trailing separator).
std::string ModulePathAnsi();
std::wstring ModulePathWide();
std::string ModuleFolderAnsi();
std::wstring ModuleFolderWide();

// Every COM object of the module counts itself while it lives.
void ObjectCreated();
void ObjectDestroyed();
// IClassFactory::LockServer.
void LockModule(bool lock);

}  // namespace tarvox::win32
