// Events and waits. Every event lives in one table behind the scheduler's
// lock; waiters sleep on its condition variable, which any SetEvent and
// every move of machine time wakes. Time-outs count machine time (see
// tzsim/clock.h). A handle is a number, never an address, so a stale or
// made-up handle is looked up and refused instead of followed.
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "race_annotations.h"
#include "scheduler.h"
#include "tz_windows.h"
#include "tzsim/call_faults.h"
#include "tzsim/events.h"

namespace {

struct Event {
  bool manual_reset = false;
  bool signalled = false;
};

// Under the scheduler's lock (tzwin::SchedulerLock).
struct EventTable {
  std::unordered_map<uintptr_t, std::shared_ptr<Event>> events;
  uintptr_t next = 0;
};

// Never destroyed: workers may still wait while the process exits.
EventTable& event_table() {
  static EventTable* t = new EventTable;
  return *t;
}

// Handles are small multiples of 4 in a band of their own, as on Windows.
constexpr uintptr_t kHandleBase = 0x40000000u;
constexpr uintptr_t kHandleSpan = 0x3FFFFFFCu;

uintptr_t allocate_handle(EventTable& t) {
  for (;;) {
    uintptr_t h = kHandleBase + ((t.next * 4) % kHandleSpan) + 4;
    ++t.next;
    if (t.events.find(h) == t.events.end()) return h;
  }
}

std::shared_ptr<Event> find_locked(EventTable& t, HANDLE handle) {
  auto it = t.events.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.events.end() ? nullptr : it->second;
}

// SetEvent and ResetEvent: a set wakes the waiters.
BOOL set_event_state(HANDLE handle, bool signalled) {
  EventTable& t = event_table();
  {
    tzwin::SchedulerLock g;
    std::shared_ptr<Event> e = find_locked(t, handle);
    if (!e) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // What the setter did before is seen by the wait the signal ends.
    if (signalled) tzwin::race::release(e.get());
    e->signalled = signalled;
    if (signalled) tzwin::bump_locked(tzwin::scheduler());
  }
  return TRUE;
}

// Waits until `ready` (called under the lock) returns a result other than
// WAIT_TIMEOUT, or until the time-out passes in machine time. A thread that
// finds its events set at the call takes them at once: it runs its turn.
template <class Ready>
DWORD wait_until_ready(std::unique_lock<std::mutex>& held, DWORD milliseconds, Ready ready, const char* what) {
  DWORD r = ready(true);
  if (r != WAIT_TIMEOUT || milliseconds == 0) return r;
  uint64_t now = tzwin::scheduler().now;
  uint64_t deadline = milliseconds == INFINITE ? UINT64_MAX : now + milliseconds;
  return tzwin::machine_wait(held, deadline, static_cast<DWORD>(WAIT_TIMEOUT), ready, tzwin::WaitFor{what});
}

// Both waits, past their faults.
DWORD wait_for_events(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  EventTable& t = event_table();
  tzwin::SchedulerLock held;
  // A waiter keeps the events it waits on, as Windows keeps an object
  // alive while a wait on it runs, even if its handle is closed meanwhile.
  std::vector<std::shared_ptr<Event>> events;
  events.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<Event> e = find_locked(t, handles[i]);
    if (!e) {
      held.unlock();
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    events.push_back(std::move(e));
  }
  // `take`: an auto-reset event's signal is consumed only by the waiter it
  // releases, at that waiter's turn.
  auto ready = [&](bool take) -> DWORD {
    if (waitAll) {
      for (auto& e : events)
        if (!e->signalled) return WAIT_TIMEOUT;
      for (auto& e : events)
        if (take && !e->manual_reset) e->signalled = false;
      return WAIT_OBJECT_0;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (events[i]->signalled) {
        if (take && !events[i]->manual_reset) events[i]->signalled = false;
        return WAIT_OBJECT_0 + i;
      }
    }
    return WAIT_TIMEOUT;
  };
  const DWORD r = wait_until_ready(held, milliseconds, ready, count == 1 ? "for an event" : "for events");
  if (r - WAIT_OBJECT_0 < count) {
    if (waitAll) {
      for (auto& e : events) tzwin::race::acquire(e.get());
    } else {
      tzwin::race::acquire(events[r - WAIT_OBJECT_0].get());
    }
  }
  return r;
}

}  // namespace

namespace tzsim {

HANDLE create_runtime_event(bool manual_reset, bool initially_signalled) {
  auto event = std::make_shared<Event>();
  event->manual_reset = manual_reset;
  event->signalled = initially_signalled;
  EventTable& t = event_table();
  tzwin::SchedulerLock g;
  uintptr_t h = allocate_handle(t);
  t.events.emplace(h, std::move(event));
  return reinterpret_cast<HANDLE>(h);
}

size_t open_event_handles() {
  EventTable& t = event_table();
  tzwin::SchedulerLock g;
  return t.events.size();
}

}  // namespace tzsim

extern "C" {

HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint32_t code = 0;
  if (tzsim::take_call_fault("CreateEventW", code)) {
    SetLastError(code);
    return nullptr;
  }
  return tzsim::create_runtime_event(manualReset != FALSE, initialState != FALSE);
}

BOOL SetEvent(HANDLE handle) { return set_event_state(handle, true); }

BOOL ResetEvent(HANDLE handle) { return set_event_state(handle, false); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  uint32_t code = 0;
  if (tzsim::take_call_fault("WaitForMultipleObjects", code)) {
    SetLastError(code);
    return WAIT_FAILED;
  }
  return wait_for_events(count, handles, waitAll, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  uint32_t code = 0;
  if (tzsim::take_call_fault("WaitForSingleObject", code)) {
    SetLastError(code);
    return WAIT_FAILED;
  }
  return wait_for_events(1, &handle, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
  EventTable& t = event_table();
  tzwin::SchedulerLock g;
  if (t.events.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
