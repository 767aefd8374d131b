// Lines per second through the parser, for the one-row and two-row forms.
#include <benchmark/benchmark.h>

#include "line_parser.h"

namespace {

void parse(benchmark::State& state, const char* line) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::BuildRowValues(line, "14", "05"));
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseOneRowLine(benchmark::State& state) {
  parse(state, "ACCEPT SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 LEN=60 ");
}
void BM_ParseTwoRowLine(benchmark::State& state) {
  parse(state, "DROP SRC=10.0.0.5 DST=192.168.1.20 PROTO=UDP SPT=53 DPT=999 MARK=0x200000000 R_LEN=120 S_LEN=80 ");
}

BENCHMARK(BM_ParseOneRowLine);
BENCHMARK(BM_ParseTwoRowLine);

}  // namespace
