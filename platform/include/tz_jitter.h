// The Jitter API the external is written against (platform/host implements
// it, in the same library as the host API).
#pragma once

#include "tz_max.h"
#include "jit/common.h"
#include "jit/object.h"
#include "jit/matrix.h"
#include "jit/mop.h"
#include "jit/parallel.h"
#include "jit/anim.h"
