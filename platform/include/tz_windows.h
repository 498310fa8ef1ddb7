// The Windows subset the external is written against, implemented over the
// simulated machine in platform/windows.
#pragma once

#include "win/types.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/sync.h"
#include "win/version.h"
#include "win/power.h"
#include "win/cpu.h"
#include "win/shell.h"
#include "win/files.h"
#include "win/inet.h"
#include "win/locale.h"
#include "win/osversion.h"
#include "win/stream.h"
#include "win/avrt.h"
