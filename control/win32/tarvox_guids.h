// The control's identities: those of its type library (from the header widl
// makes of tarvox.idl) and the property page's class, which the library
// does not list.
#pragma once

#include <windows.h>

#include "tarvox_idl.h"

namespace tarvox::win32 {

const CLSID& PropertyPageClsid();

}  // namespace tarvox::win32
