// The platform API as the stub sees it: everything the stub calls of KERNEL, USER, GDI and
// KEYBOARD. The DOS services (win16/dos.h) are used by the file services only.
#pragma once

#include "win16/types.h"
#include "win16/kernel.h"
#include "win16/user.h"
#include "win16/gdi.h"
#include "win16/keyboard.h"
