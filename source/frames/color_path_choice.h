// Which colour conversion path a processor with these features runs.
#pragma once

#include "frames/color_band.h"
#include "object/cpu_features.h"

ColorPath color_path_for(const CpuFeatures& cpu);
