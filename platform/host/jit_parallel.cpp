// Parallel per-row calculation: bands of whole rows, band 0 on the calling
// thread and the others on worker threads (see jit/parallel.h).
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

void run(const Job& job) {
  if (!job.fn || job.dimcount < 1 || job.dimcount > JIT_MATRIX_MAX_DIMCOUNT) return;
  for (long i = 0; i < job.dimcount; ++i)
    if (job.dim[i] <= 0) return;
  long rows = job.dimcount >= 2 ? job.dim[1] : 1;
  long long cells = static_cast<long long>(job.dim[0]) * rows;
  long bands = (job.dimcount < 2 || rows < 2 || cells < kMinCellsToSplit) ? 1 : (rows < kMaxBands ? rows : kMaxBands);
  std::vector<std::thread> workers;
  for (long b = 1; b < bands; ++b) {
    long first = b * rows / bands, next = (b + 1) * rows / bands;
    workers.emplace_back([&job, first, next, b, bands] { run_band(job, first, next - first, b, bands); });
  }
  run_band(job, 0, rows / bands, 0, bands);
  for (auto& w : workers) w.join();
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
