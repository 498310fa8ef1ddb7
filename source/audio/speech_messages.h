// Speech messages on their way from the speech worker to the box's message
// outlet. The worker only queues (it never waits for the main thread or the
// box's lock); the main thread sends them in order under the box's lock.
// One queue per open box, emptied when speech stops.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "tz_max.h"

struct t_max_jit_tz_orvane;

class SpeechMessages {
 public:
  explicit SpeechMessages(t_max_jit_tz_orvane* box);
  ~SpeechMessages();
  SpeechMessages(const SpeechMessages&) = delete;
  SpeechMessages& operator=(const SpeechMessages&) = delete;

  // From the worker: a message for the outlet, or the conversion error.
  void Send(t_symbol* selector, const std::vector<t_atom>& atoms);
  void PostConversionError();
  // From the worker: the recogniser stopped hearing, with its HRESULT.
  void PostEngineError(long hr);
  // Drops what has not gone out yet.
  void Clear();
  // On the main thread: sends everything queued.
  void Drain();

 private:
  struct Message {
    bool error = false;
    bool engine_error = false;
    long hr = 0;
    t_symbol* selector = nullptr;
    std::vector<t_atom> atoms;
  };
  void Queue(Message m);

  t_max_jit_tz_orvane* box_;
  std::mutex lock_;
  std::deque<Message> queue_;
  t_qelem qelem_;
};
