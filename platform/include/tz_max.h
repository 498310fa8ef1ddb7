// The host API the external is written against (platform/host implements it).
#pragma once

#include "max/core.h"
#include "max/common_symbols.h"
#include "max/object.h"
#include "max/attr.h"
#include "max/atom_array.h"
#include "max/path.h"
#include "max/systhread.h"
