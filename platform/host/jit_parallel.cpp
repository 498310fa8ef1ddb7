// Parallel per-row calculation: bands of whole rows, band 0 on the calling
// thread and the others on a pool of worker threads started once (see
// jit/parallel.h). Several callers may run jobs at the same time.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host_internal.h"
#include "host_objects.h"

namespace {

constexpr int kMaxMatrices = 4;
constexpr long kMaxBands = 4;
constexpr long kMinCellsToSplit = 4096;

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

// The bands of one call: the caller runs band 0 and takes unclaimed bands
// too, the pool's workers take the rest.
struct Work {
  const Job* job = nullptr;
  long rows = 0, bands = 0;
  long next = 1;  // the next band to claim, under the pool's lock
  std::mutex lock;
  std::condition_variable finished;
  long done = 0;  // bands other than 0 finished, under `lock`
};

void run_claimed(Work& w, long b) {
  long first = b * w.rows / w.bands, next = (b + 1) * w.rows / w.bands;
  run_band(*w.job, first, next - first, b, w.bands);
  std::lock_guard<std::mutex> g(w.lock);
  ++w.done;
  // Under the lock: the caller may return (and free `w`) once it sees the
  // count complete.
  if (w.done == w.bands - 1) w.finished.notify_all();
}

class Pool {
 public:
  // Runs `w` to its end.
  void run(Work& w) {
    if (w.bands > 1) {
      start_once();
      {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(&w);
      }
      wake_.notify_all();
    }
    run_band(*w.job, 0, w.rows / w.bands, 0, w.bands);
    if (w.bands == 1) return;
    for (;;) {
      long b;
      {
        std::lock_guard<std::mutex> g(lock_);
        b = w.next < w.bands ? w.next++ : -1;
        if (b < 0 || w.next >= w.bands) drop_locked(&w);
      }
      if (b < 0) break;
      run_claimed(w, b);
    }
    std::unique_lock<std::mutex> g(w.lock);
    w.finished.wait(g, [&w] { return w.done == w.bands - 1; });
  }

  void set_bands(long bands) { forced_bands_ = bands; }
  long forced_bands() const { return forced_bands_; }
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
        return;
      }
    }
  }

  void work() {
    for (;;) {
      Work* w;
      long b;
      {
        std::unique_lock<std::mutex> g(lock_);
        wake_.wait(g, [this] { return !queue_.empty(); });
        w = queue_.front();
        b = w->next++;
        if (w->next >= w->bands) queue_.pop_front();
      }
      run_claimed(*w, b);
    }
  }

  static constexpr long kWorkers = kMaxBands - 1;
  std::once_flag once_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Work*> queue_;
  std::atomic<long> forced_bands_{0};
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
  long bands;
  long forced = pool().forced_bands();
  if (job.dimcount < 2 || rows < 2) bands = 1;
  else if (forced > 0) bands = forced < rows ? forced : rows;
  else bands = cells < kMinCellsToSplit ? 1 : (rows < kMaxBands ? rows : kMaxBands);
  Work w;
  w.job = &job;
  w.rows = rows;
  w.bands = bands;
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

size_t parallel_worker_threads() { return pool().started(); }

}  // namespace tzhost_api
