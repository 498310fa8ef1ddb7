// Values that differ between the 64-bit and the 32-bit build of the external.
#pragma once

#include <cstdint>

#if UINTPTR_MAX > 0xFFFFFFFFu
#define TZ_PLATFORM_WORD "Win64"
#define TZ_PLATFORM_BITS 64
#define TZ_FACE_FALLBACK_DLL "Kinect20.Face.x64.dll"
#define TZ_FACE_FALLBACK_DLL_W u"Kinect20.Face.x64.dll"
#else
#define TZ_PLATFORM_WORD "Win32"
#define TZ_PLATFORM_BITS 32
#define TZ_FACE_FALLBACK_DLL "Kinect20.Face.x86.dll"
#define TZ_FACE_FALLBACK_DLL_W u"Kinect20.Face.x86.dll"
#endif

#ifndef TZ_BUILD_NUMBER
#define TZ_BUILD_NUMBER 0
#endif
#ifndef TZ_BUILD_ID
#define TZ_BUILD_ID "local"
#endif

#define TZ_VERSION_STRING "1.2.20210521"
#define TZ_BUILD_YEAR "2021"
