// Benchmarks of database creation (not a test; run by hand):
//   build/tests/platform/jet/jet_create_benchmark [--benchmark_filter=...]
// CreateThenDelete is the component check's cycle: create an empty database
// on disk (flushed) and delete it. BuildInMemory is the byte layout alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/jet/write/create.h"
#include "platform/jet/write/empty_database_builder.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder beside the build (KOV_BENCH_DIR overrides), on the same
// kind of disk as a user's data.
fs::path scratchFolder() {
  const char* chosen = std::getenv("KOV_BENCH_DIR");
  fs::path dir = chosen ? fs::path(chosen) : fs::current_path() / "kov-create-bench";
  fs::create_directories(dir);
  return dir;
}

void CreateThenDelete(benchmark::State& state) {
  const fs::path file = scratchFolder() / "kov.mdb";
  fs::remove(file);
  const std::string locale = state.range(0) ? ";LANGID=0x0409;CP=1252;COUNTRY=0;pwd=contraseña"
                                            : ";LANGID=0x0409;CP=1252;COUNTRY=0";
  for (auto _ : state) {
    kov::Status s = kov::jet::createDatabase(file, locale);
    if (!s.ok()) {
      state.SkipWithError(s.message().c_str());
      break;
    }
    ::unlink(file.c_str());
  }
  fs::remove(file.parent_path());
}
BENCHMARK(CreateThenDelete)->Arg(0)->Arg(1)->ArgName("password")->Unit(benchmark::kMillisecond);

void BuildInMemory(benchmark::State& state) {
  kov::jet::EmptyDatabaseSettings settings;
  settings.creationDate = 46000.5;
  for (auto _ : state) {
    auto bytes = kov::jet::EmptyDatabaseBuilder(settings).build();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BuildInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
