/*
 * Passes speech messages from the worker to the main thread through a mutex-guarded deque and a
 * qelem that runs drain_box. Queue appends under the lock and then sets the qelem. Drain takes one
 * message at a time under the lock and sends it with the lock released, so the worker can keep
 * queueing while the outlet runs. A message is either outlet data or one of two error kinds.
 */
#include "audio/speech_messages.h"

#include "object/box_lock.h"
#include "object/max_jit_tz_orvane.h"

namespace {

// The host runs a queue element's function with the box.
void drain_box(void* box) {
  auto* x = static_cast<t_max_jit_tz_orvane*>(box);
  BoxLock lock(x);
  // The box may have no queue, so it is checked under the box's lock before draining.
  if (x->speechmessages) x->speechmessages->Drain();
}

}  // namespace

SpeechMessages::SpeechMessages(t_max_jit_tz_orvane* box)
    : box_(box), qelem_(qelem_new(box, reinterpret_cast<method>(reinterpret_cast<void (*)()>(drain_box)))) {}

SpeechMessages::~SpeechMessages() { qelem_free(qelem_); }

void SpeechMessages::Queue(Message m) {
  {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(std::move(m));
  }
  // Drain empties the whole deque, so one run serves every set made before it.
  qelem_set(qelem_);
}

void SpeechMessages::Send(t_symbol* selector, const std::vector<t_atom>& atoms) {
  Message m;
  m.selector = selector;
  m.atoms = atoms;
  Queue(std::move(m));
}

void SpeechMessages::PostConversionError() {
  Message m;
  m.error = true;
  Queue(std::move(m));
}

void SpeechMessages::PostEngineError(long hr) {
  Message m;
  m.engine_error = true;
  m.hr = hr;
  Queue(std::move(m));
}

void SpeechMessages::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  queue_.clear();
}

void SpeechMessages::Drain() {
  for (;;) {
    Message m;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (queue_.empty()) return;
      m = std::move(queue_.front());
      queue_.pop_front();
    }
    if (m.engine_error) {
      object_error(reinterpret_cast<t_object*>(box_),
                   "speech recognition stopped: the engine cannot start with the grammar. hr=0x%08lx",
                   static_cast<unsigned long>(m.hr) & 0xffffffffUL);
    } else if (m.error) {
      object_error(reinterpret_cast<t_object*>(box_), "error converting speech result character set");
    } else if (box_->messageoutlet) {
      outlet_anything(box_->messageoutlet, m.selector, static_cast<long>(m.atoms.size()), m.atoms.data());
    }
  }
}
