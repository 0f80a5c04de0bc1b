// CRC-32 throughput of the candidates for crc32Update: zlib's crc32_z,
// ISA-L's crc32_gzip_refl and libdeflate's libdeflate_crc32 (each when the
// build has it), and crc32Update itself as built. Sizes: a large buffer that
// stands for a big image and leaves the caches, and 1 MiB, a typical image.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "scan/crc32.h"

#if __has_include(<isa-l/crc.h>)
#include <isa-l/crc.h>
#define VQ_BENCH_ISAL 1
#endif
#ifdef VQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

const std::vector<unsigned char>& testData(size_t size) {
  static std::vector<unsigned char> data;
  if (data.size() != size) {
    data.resize(size);
    uint32_t state = 0x12345678u;
    for (auto& byte : data) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<unsigned char>(state >> 16);
    }
  }
  return data;
}

template <uint32_t (*Crc)(uint32_t, const unsigned char*, size_t)>
void runCrc(benchmark::State& state) {
  const auto& data = testData(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uint32_t crc = Crc(0, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

uint32_t zlibCrc(uint32_t previous, const unsigned char* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(previous, data, length));
}

#ifdef VQ_BENCH_ISAL
uint32_t isalCrc(uint32_t previous, const unsigned char* data, size_t length) {
  return crc32_gzip_refl(previous, data, length);
}
#endif

#ifdef VQ_HAVE_LIBDEFLATE
uint32_t libdeflateCrc(uint32_t previous, const unsigned char* data, size_t length) {
  return libdeflate_crc32(previous, data, length);
}
#endif

constexpr int64_t kLarge = 64 << 20;
constexpr int64_t kSmall = 1 << 20;

}  // namespace

BENCHMARK(runCrc<zlibCrc>)->Name("zlib_crc32_z")->Arg(kSmall)->Arg(kLarge);
#ifdef VQ_BENCH_ISAL
BENCHMARK(runCrc<isalCrc>)->Name("isal_crc32_gzip_refl")->Arg(kSmall)->Arg(kLarge);
#endif
#ifdef VQ_HAVE_LIBDEFLATE
BENCHMARK(runCrc<libdeflateCrc>)->Name("libdeflate_crc32")->Arg(kSmall)->Arg(kLarge);
#endif
BENCHMARK(runCrc<crc32Update>)->Name("crc32Update")->Arg(kSmall)->Arg(kLarge);

BENCHMARK_MAIN();
