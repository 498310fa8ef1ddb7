// Host internals shared between the files of platform/host.
#pragma once

#include <cstdarg>
#include <string>

#include "tz_host_control.h"
#include "tz_max.h"

namespace tzhost_impl {

// A fault set for the named host call (tzhost_api::set_host_fault): true
// with the value the call answers instead.
bool take_host_fault(const char* call, intptr_t& value);

// Name of an object's class for console prefixes; empty when unknown.
std::string class_name_of(t_object* x);

void console_emit(tzhost_api::ConsoleKind kind, t_object* x, const std::string& text);

std::string vformat(const char* fmt, va_list args);

}  // namespace tzhost_impl
