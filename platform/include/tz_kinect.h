// The sensor runtime the external is written against (Kinect20.dll),
// implemented as a simulation in platform/sensor.
#pragma once

#include "kinect/types.h"
#include "kinect/sources.h"
#include "kinect/audio.h"
#include "kinect/frames.h"
#include "kinect/mapper.h"
#include "kinect/readers.h"
#include "kinect/sensor.h"
