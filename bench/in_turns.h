// Two bodies timed in turns of a few runs each, in either order every other
// time, each turn's first run untimed so that each finds its own frames
// where a benchmark of its own would find them. Their ratio then comes from
// the same moments of the machine, which the drift between benchmarks run
// apart does not move.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

struct TurnTimes {
  double ours = 0, peer = 0;  // seconds over all timed runs
  long runs = 0;              // timed runs of each
};

// Each iteration's time is set to one run of `ours`.
template <typename Ours, typename Peer>
TurnTimes time_in_turns(benchmark::State& state, Ours ours, Peer peer) {
  using Clock = std::chrono::steady_clock;
  constexpr int kTimedRuns = 4;
  TurnTimes t;
  long turns = 0;
  for (auto _ : state) {
    double oursNow = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursTurn = (turn == 0) == (turns % 2 == 0);
      for (int run = 0; run <= kTimedRuns; ++run) {
        const Clock::time_point start = Clock::now();
        if (oursTurn)
          ours();
        else
          peer();
        benchmark::ClobberMemory();
        if (run == 0) continue;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        (oursTurn ? oursNow : t.peer) += seconds;
      }
    }
    ++turns;
    state.SetIterationTime(oursNow / kTimedRuns);
    t.ours += oursNow;
    t.runs += kTimedRuns;
  }
  return t;
}
