// Lines per second through the parser, for the one-row and two-row forms, with
// IPv4 addresses and with IPv6 addresses that the parser rewrites.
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

void BM_ParseOneRowLineIpv6(benchmark::State& state) {
  parse(state, "ACCEPT SRC=2001:0db8:0010:0000:0000:0000:0000:0025 DST=2A00:1450:4001:80B::200E PROTO=TCP SPT=52000 "
               "DPT=443 MARK=0x100000000 DIR=out WAN=1 LEN=1200 ");
}
void BM_ParseTwoRowLineIpv6(benchmark::State& state) {
  parse(state, "DROP SRC=2001:db8:10::25 DST=2a00:1450:4001:80b::200e PROTO=UDP SPT=53 DPT=999 MARK=0x200000000 "
               "R_LEN=120 S_LEN=80 ");
}

BENCHMARK(BM_ParseOneRowLine);
BENCHMARK(BM_ParseTwoRowLine);
BENCHMARK(BM_ParseOneRowLineIpv6);
BENCHMARK(BM_ParseTwoRowLineIpv6);

}  // namespace
