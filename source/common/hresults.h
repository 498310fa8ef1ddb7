// HRESULTs the external returns that the platform's headers do not name.
#pragma once

#include "tz_windows.h"

constexpr HRESULT kHrIllegalStateChange = static_cast<HRESULT>(0x8000000D);
constexpr HRESULT kHrIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
constexpr HRESULT kHrInvalidHandle = static_cast<HRESULT>(0x80070006);
