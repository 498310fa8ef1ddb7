// Parallel per-row calculation: bands of whole rows, claimed one at a time by
// the calling thread and a pool of worker threads started once (see
// jit/parallel.h). Several callers may run jobs at the same time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host_internal.h"
#include "host_objects.h"

namespace {

constexpr int kMaxMatrices = 4;
constexpr long kMaxThreads = 4;  // the caller and three workers
constexpr long kMinCellsToSplit = 4096;
// Bands per thread: enough that the threads end close together, few enough
// that claiming one costs nothing beside it.
constexpr long kBandsPerThread = 4;

struct Job {
  method fn;
  void* data;
  long dimcount;
  long dim[JIT_MATRIX_MAX_DIMCOUNT];
  long planecount;
  int count;
  t_jit_matrix_info* info[kMaxMatrices];
  char* bp[kMaxMatrices];
};

using Fn = void (*)(void);
using Calc1 = void (*)(void*, long, long*, long, t_jit_matrix_info*, char*, t_jit_parallel_ndim_worker*);
using Calc2 = void (*)(void*, long, long*, long, t_jit_matrix_info*, char*, t_jit_matrix_info*, char*,
                       t_jit_parallel_ndim_worker*);
using Calc4 = void (*)(void*, long, long*, long, t_jit_matrix_info*, char*, t_jit_matrix_info*, char*,
                       t_jit_matrix_info*, char*, t_jit_matrix_info*, char*, t_jit_parallel_ndim_worker*);

void run_band(const Job& job, long first, long rows, long band, long bands) {
  long dim[JIT_MATRIX_MAX_DIMCOUNT];
  for (long i = 0; i < JIT_MATRIX_MAX_DIMCOUNT; ++i) dim[i] = i < job.dimcount ? job.dim[i] : 0;
  t_jit_parallel_ndim_worker para{};
  para.workerid = band;
  para.workercount = bands;
  for (long i = 0; i < job.dimcount; ++i) para.extent[i] = job.dim[i];
  char* bp[kMaxMatrices];
  for (int m = 0; m < job.count; ++m) bp[m] = job.bp[m];
  if (job.dimcount >= 2) {
    dim[1] = rows;
    para.offset[1] = first;
    para.extent[1] = rows;
    for (int m = 0; m < job.count; ++m)
      if (bp[m] && job.info[m]) bp[m] += first * job.info[m]->dimstride[1];
  }
  Fn raw = reinterpret_cast<Fn>(job.fn);
  switch (job.count) {
    case 1: reinterpret_cast<Calc1>(raw)(job.data, job.dimcount, dim, job.planecount, job.info[0], bp[0], &para); break;
    case 2:
      reinterpret_cast<Calc2>(raw)(job.data, job.dimcount, dim, job.planecount, job.info[0], bp[0], job.info[1], bp[1],
                                   &para);
      break;
    default:
      reinterpret_cast<Calc4>(raw)(job.data, job.dimcount, dim, job.planecount, job.info[0], bp[0], job.info[1], bp[1],
                                   job.info[2], bp[2], job.info[3], bp[3], &para);
      break;
  }
}

// The bands of one call. Every thread that takes part (the caller, and up
// to `threads - 1` of the pool's workers) has a home stretch of bands, a
// 1/threads share in row order, which it runs from its start; a thread
// whose stretch is done takes bands from the end of the stretch with most
// left. So a worker that wakes late finds the caller has taken part of its
// share instead of leaving the caller waiting for a whole share, while
// each thread keeps mostly the same rows from call to call (their output
// rows stay in its caches). The caller may return (and free this) once
// every band is done and no worker still holds it.
struct Work {
  const Job* job = nullptr;
  long rows = 0, bands = 0, threads = 1;
  long helpers = 0;  // workers that took this from the queue, under the pool's lock
  std::mutex lock;
  std::condition_variable finished;
  struct Stretch {
    long next, end;  // bands not yet claimed, under `lock`
  };
  Stretch stretches[kMaxThreads];
  std::atomic<long> busy{0};  // bands not yet done plus workers still holding this
};

// The next band for the thread whose home stretch is `home`, or -1 when all
// are claimed.
long claim(Work& w, long home) {
  std::lock_guard<std::mutex> g(w.lock);
  Work::Stretch& own = w.stretches[home];
  if (own.next < own.end) return own.next++;
  Work::Stretch* most = nullptr;
  for (long t = 0; t < w.threads; ++t) {
    Work::Stretch& s = w.stretches[t];
    if (s.next < s.end && (!most || s.end - s.next > most->end - most->next)) most = &s;
  }
  return most ? --most->end : -1;
}

void settle(Work& w) {
  // Under the lock: the caller may return (and free `w`) once it sees the
  // count reach 0 and has taken the lock after us.
  std::lock_guard<std::mutex> g(w.lock);
  if (w.busy.fetch_sub(1, std::memory_order_acq_rel) == 1) w.finished.notify_all();
}

void run_bands(Work& w, long home) {
  for (long b; (b = claim(w, home)) >= 0;) {
    const long first = b * w.rows / w.bands, next = (b + 1) * w.rows / w.bands;
    run_band(*w.job, first, next - first, b, w.bands);
    settle(w);
  }
}

class Pool {
 public:
  // Runs `w` to its end.
  void run(Work& w) {
    w.busy.store(w.bands, std::memory_order_relaxed);
    for (long t = 0; t < w.threads; ++t) w.stretches[t] = {t * w.bands / w.threads, (t + 1) * w.bands / w.threads};
    const long wanted = std::min(w.threads, w.bands) - 1;
    if (wanted > 0) {
      start_once();
      long asleep;
      {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(&w);
        queued_.store(true, std::memory_order_release);
        // Workers waiting awake look at the queue under this lock before
        // they sleep, so those counted here will find it.
        const long awake = std::min(lingering_, wanted);
        lingering_ -= awake;
        asleep = wanted - awake;
      }
      for (long i = 0; i < asleep; ++i) wake_.notify_one();
    }
    run_bands(w, 0);
    if (wanted > 0) {
      // No worker may take it up any more; those that did are counted.
      std::lock_guard<std::mutex> g(lock_);
      drop_locked(&w);
    }
    // What is left is at most one band per worker: wait for it awake for a
    // moment first, since a thread put to sleep can take far longer to
    // wake than such a band takes.
    const auto until = std::chrono::steady_clock::now() + kSpin;
    while (w.busy.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    std::unique_lock<std::mutex> g(w.lock);
    w.finished.wait(g, [&w] { return w.busy.load(std::memory_order_acquire) == 0; });
  }

  void set_bands(long bands) { forced_bands_ = bands; }
  long forced_bands() const { return forced_bands_; }
  void set_threads(long threads) { forced_threads_ = threads; }
  long threads() const {
    const long forced = forced_threads_;
    return forced > 0 && forced < kMaxThreads ? forced : kMaxThreads;
  }
  size_t started() const { return started_.load(); }

 private:
  void start_once() {
    std::call_once(once_, [this] {
      for (long i = 0; i < kWorkers; ++i) {
        std::thread([this] { work(); }).detach();
        ++started_;
      }
    });
  }

  void drop_locked(Work* w) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (*it == w) {
        queue_.erase(it);
        break;
      }
    }
    queued_.store(!queue_.empty(), std::memory_order_relaxed);
  }

  // Takes up the oldest call with a place left; the lock is held.
  Work* take_locked(long& home) {
    Work* w = queue_.front();
    // Counted before the caller can see its bands done: it waits for this
    // worker to let go too.
    w->busy.fetch_add(1, std::memory_order_relaxed);
    home = ++w->helpers;
    if (home >= w->threads - 1) {
      queue_.pop_front();
      queued_.store(!queue_.empty(), std::memory_order_relaxed);
    }
    return w;
  }

  // After a call, a worker waits awake for a moment before it sleeps: calls
  // tend to come in runs (one per output, one frame after another), and a
  // sleeping thread can take longer to wake than a band takes to run.
  Work* next_work(long& home, bool linger) {
    if (linger) {
      if (Work* w = wait_awake(home)) return w;
    }
    std::unique_lock<std::mutex> g(lock_);
    wake_.wait(g, [this] { return !queue_.empty(); });
    return take_locked(home);
  }

  // A call taken up within kLinger, or null once it has passed.
  Work* wait_awake(long& home) {
    const auto until = std::chrono::steady_clock::now() + kLinger;
    {
      std::lock_guard<std::mutex> g(lock_);
      ++lingering_;
    }
    for (;;) {
      const bool late = std::chrono::steady_clock::now() >= until;
      if (late || queued_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(lock_);
        const bool found = !queue_.empty();
        if (found || late) {
          // A caller that counted on this worker took it off the count.
          if (lingering_ > 0) --lingering_;
          return found ? take_locked(home) : nullptr;
        }
      }
      std::this_thread::yield();
    }
  }

  void work() {
    for (bool linger = false;; linger = true) {
      long home;
      Work* w = next_work(home, linger);
      run_bands(*w, home);
      settle(*w);
    }
  }

  static constexpr long kWorkers = kMaxThreads - 1;
  static constexpr std::chrono::microseconds kSpin{200};
  static constexpr std::chrono::microseconds kLinger{200};
  std::once_flag once_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Work*> queue_;
  std::atomic<bool> queued_{false};  // !queue_.empty(), for workers waiting awake
  long lingering_ = 0;               // workers waiting awake no caller counts on yet, under lock_
  std::atomic<long> forced_bands_{0};
  std::atomic<long> forced_threads_{0};
  std::atomic<size_t> started_{0};
};

// Never destroyed: its threads live as long as the process.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void run(const Job& job) {
  if (!job.fn || job.dimcount < 1 || job.dimcount > JIT_MATRIX_MAX_DIMCOUNT) return;
  for (long i = 0; i < job.dimcount; ++i)
    if (job.dim[i] <= 0) return;
  long rows = job.dimcount >= 2 ? job.dim[1] : 1;
  long long cells = static_cast<long long>(job.dim[0]) * rows;
  const long threads = pool().threads();
  long bands;
  long forced = pool().forced_bands();
  if (job.dimcount < 2 || rows < 2) bands = 1;
  else if (forced > 0) bands = forced < rows ? forced : rows;
  else if (cells < kMinCellsToSplit) bands = 1;
  else bands = std::min(rows, threads * kBandsPerThread);
  Work w;
  w.job = &job;
  w.rows = rows;
  w.bands = bands;
  w.threads = threads;
  pool().run(w);
}

Job make_job(method fn, void* data, long dimcount, long* dim, long planecount) {
  Job job{};
  job.fn = fn;
  job.data = data;
  job.dimcount = dim ? dimcount : 0;
  for (long i = 0; i < job.dimcount && i < JIT_MATRIX_MAX_DIMCOUNT; ++i) job.dim[i] = dim[i];
  job.planecount = planecount;
  return job;
}

}  // namespace

extern "C" {

void jit_parallel_ndim_simplecalc1(method fn, void* data, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* minfo1, char* bp1, long flags1) {
  Job job = make_job(fn, data, dimcount, dim, planecount);
  job.count = 1;
  job.info[0] = minfo1;
  job.bp[0] = bp1;
  run(job);
}

void jit_parallel_ndim_simplecalc2(method fn, void* data, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* minfo1, char* bp1, t_jit_matrix_info* minfo2, char* bp2,
                                   long flags1, long flags2) {
  Job job = make_job(fn, data, dimcount, dim, planecount);
  job.count = 2;
  job.info[0] = minfo1;
  job.bp[0] = bp1;
  job.info[1] = minfo2;
  job.bp[1] = bp2;
  run(job);
}

void jit_parallel_ndim_simplecalc4(method fn, void* data, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* minfo1, char* bp1, t_jit_matrix_info* minfo2, char* bp2,
                                   t_jit_matrix_info* minfo3, char* bp3, t_jit_matrix_info* minfo4, char* bp4,
                                   long flags1, long flags2, long flags3, long flags4) {
  Job job = make_job(fn, data, dimcount, dim, planecount);
  job.count = 4;
  job.info[0] = minfo1;
  job.bp[0] = bp1;
  job.info[1] = minfo2;
  job.bp[1] = bp2;
  job.info[2] = minfo3;
  job.bp[2] = bp3;
  job.info[3] = minfo4;
  job.bp[3] = bp4;
  run(job);
}

}  // extern "C"

namespace tzhost_api {

void set_parallel_bands(long bands) { pool().set_bands(bands > 0 ? bands : 0); }

void set_parallel_threads(long threads) { pool().set_threads(threads > 0 ? threads : 0); }

size_t parallel_worker_threads() { return pool().started(); }

}  // namespace tzhost_api
