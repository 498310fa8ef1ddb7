// Multimedia class scheduling. Linux threads keep their priority; the
// machine only counts the tasks joined so that a test sees each one left.
#include <atomic>
#include <cstring>

#include "tz_windows.h"
#include "tzsim/call_faults.h"

namespace {

std::atomic<int> g_openTasks{0};
// Handles are odd small numbers, never addresses; the value is not checked
// beyond being non-null.
constexpr uintptr_t kTaskHandle = 0x51;

bool known_task(LPCWSTR name) {
  static const char* const kTasks[] = {"Audio", "Capture", "Distribution", "Games", "Playback", "Pro Audio",
                                       "Window Manager"};
  for (const char* task : kTasks) {
    size_t i = 0;
    while (task[i] && name[i] == static_cast<WCHAR>(task[i])) ++i;
    if (!task[i] && !name[i]) return true;
  }
  return false;
}

}  // namespace

namespace tzsim {

int open_mm_tasks() { return g_openTasks.load(); }

}  // namespace tzsim

extern "C" {

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) {
  uint32_t code = 0;
  if (tzsim::take_call_fault("AvSetMmThreadCharacteristicsW", code)) {
    SetLastError(code);
    return nullptr;
  }
  if (!taskName || !taskIndex) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!known_task(taskName)) {
    SetLastError(1550);  // ERROR_INVALID_TASK_NAME
    return nullptr;
  }
  if (*taskIndex == 0) *taskIndex = 1;
  ++g_openTasks;
  return reinterpret_cast<HANDLE>(kTaskHandle);
}

BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  uint32_t code = 0;
  if (tzsim::take_call_fault("AvRevertMmThreadCharacteristics", code)) {
    SetLastError(code);
    return FALSE;
  }
  if (reinterpret_cast<uintptr_t>(avrtHandle) != kTaskHandle || g_openTasks.load() <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --g_openTasks;
  return TRUE;
}

}  // extern "C"
