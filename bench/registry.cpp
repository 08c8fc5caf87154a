// Registry and trace costs on the runtime's paths: a settings read as the component does it (open
// one level at a time, query, close) against an unchanged hive and right after a write, and a trace
// message below and above the configured level, level checks timed one by one after a settings change,
// and the hive text form with many values in one key and many levels of keys, whose cost must grow with
// the size of the text alone.

#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/HiveFormat.h"
#include "platform/trace/TraceSink.h"
#include "platform/trace/trace.h"

namespace {

constexpr const char* kServerKey = "SOFTWARE\\Brevant\\Ardentis and Ardentis";

// A registry folder of its own with the runtime's key and a few dozen values.
class BenchRegistry {
 public:
  BenchRegistry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    setenv("QUARNEL_REGISTRY_DIR", folder_.c_str(), 1);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kServerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    for (DWORD i = 0; i < 40; ++i) {
      const std::string name = "Setting" + std::to_string(i);
      RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
    }
    RegCloseKey(key);
  }
  ~BenchRegistry() {
    unsetenv("QUARNEL_REGISTRY_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Dates the hive back so that its time stamp tells it apart from any later write.
  void Age() const {
    const std::string hive = folder_ + "/HKLM.reg";
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    utimensat(AT_FDCWD, hive.c_str(), old, 0);
  }

 private:
  std::string folder_;
};

DWORD ReadSetting(const char* name) {
  DWORD value = 0;
  HKEY software = nullptr, vendor = nullptr, server = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software) == ERROR_SUCCESS &&
      RegOpenKeyExA(software, "Brevant", 0, KEY_READ, &vendor) == ERROR_SUCCESS &&
      RegOpenKeyExA(vendor, "Ardentis and Ardentis", 0, KEY_READ, &server) == ERROR_SUCCESS) {
    DWORD size = sizeof value;
    RegQueryValueExA(server, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  }
  for (HKEY key : {server, vendor, software})
    if (key != nullptr) RegCloseKey(key);
  return value;
}

void BM_SettingsReadUnchangedHive(benchmark::State& state) {
  BenchRegistry registry;
  registry.Age();
  for (auto _ : state) benchmark::DoNotOptimize(ReadSetting("Setting20"));
}
BENCHMARK(BM_SettingsReadUnchangedHive);

// Within two seconds of a write every access reads the file again.
void BM_SettingsReadFreshHive(benchmark::State& state) {
  BenchRegistry registry;
  for (auto _ : state) benchmark::DoNotOptimize(ReadSetting("Setting20"));
}
BENCHMARK(BM_SettingsReadFreshHive);

void BM_SetValue(benchmark::State& state) {
  BenchRegistry registry;
  HKEY key = nullptr;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServerKey, 0, KEY_ALL_ACCESS, &key);
  DWORD value = 0;
  for (auto _ : state) {
    ++value;
    RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
}
BENCHMARK(BM_SetValue);

// The cost every interface call pays for its "Entering" line when level 100 is not written.
void BM_TraceBelowLevel(benchmark::State& state) {
  BenchRegistry registry;
  OLathmere trace(kServerKey, 0, nullptr, nullptr);
  for (auto _ : state) {
    OTraceMsg message;
    if (message.BeginTrace(&trace, 100, "OPCComponent", 1)) message.TraceMsg(L"%s", L"Entering IOPCServer::AddGroup");
  }
}
BENCHMARK(BM_TraceBelowLevel);

void BM_TraceWritten(benchmark::State& state) {
  BenchRegistry registry;
  OLathmere trace(kServerKey, 0, nullptr, nullptr);
  platform::trace::SetCaptureSinkForTesting([](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
  for (auto _ : state) {
    OTraceMsg message;
    if (message.BeginTrace(&trace, 800, "OPCComponent", 1)) {
      message.SetElement("HRESULT", "0x80004005");
      message.TraceMsg(L"%s", L"Modbus transaction failed on COM1 device 7");
    }
  }
  platform::trace::SetCaptureSinkForTesting(nullptr);
}
BENCHMARK(BM_TraceWritten);

// Level checks during the 5 s after a settings change, each call timed alone: the settings are read
// again off the callers' path, so no check may wait for the registry. The same loop timing an empty
// step beside it shows what the machine itself adds (preemption, clock reads).
template <class Step>
void TimeEachCall(benchmark::State& state, Step&& step) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    std::int64_t longest = 0;
    std::int64_t overOneMicrosecond = 0;
    std::int64_t overTenMicroseconds = 0;
    std::int64_t calls = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(5500);
    for (auto start = Clock::now(); start < end; ++calls) {
      benchmark::DoNotOptimize(step());
      const auto stop = Clock::now();
      const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
      longest = std::max(longest, ns);
      overOneMicrosecond += ns > 1000 ? 1 : 0;
      overTenMicroseconds += ns > 10000 ? 1 : 0;
      start = stop;
    }
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["max_ns"] = static_cast<double>(longest);
    state.counters["over_1us"] = static_cast<double>(overOneMicrosecond);
    state.counters["over_10us"] = static_cast<double>(overTenMicroseconds);
  }
}

void BM_TraceLevelCheckAfterSettingsChange(benchmark::State& state) {
  BenchRegistry registry;
  OLathmere trace(kServerKey, 0, nullptr, nullptr);
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kServerKey) + "\\Trace").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr);
  const DWORD level = 900;
  RegSetValueExA(key, "Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
  RegCloseKey(key);
  TimeEachCall(state, [&] { return trace.IsWritten(100); });
  state.counters["reloaded"] = trace.IsWritten(800) ? 0 : 1;
}
BENCHMARK(BM_TraceLevelCheckAfterSettingsChange)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EmptyStepTimedAlone(benchmark::State& state) {
  std::atomic<DWORD> level{800};
  TimeEachCall(state, [&] { return level.load(std::memory_order_relaxed) <= 100; });
}
BENCHMARK(BM_EmptyStepTimedAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

// One key holding range(0) values.
void BM_ParseManyValues(benchmark::State& state) {
  std::string text = "Quarnel registry hive 1\n[a]\n";
  for (int64_t i = 0; i < state.range(0); ++i) text += "\"V" + std::to_string(i) + "\"=dword:00000000\n";
  for (auto _ : state) {
    platform::registry::KeyNode root;
    benchmark::DoNotOptimize(platform::registry::ParseHive(text, root));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyValues)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

// range(0) chains of keys, each as deep as a hive may go, each key with one value: formatted and freed.
void BM_FormatDeepKeys(benchmark::State& state) {
  platform::registry::KeyNode root;
  for (int64_t chain = 0; chain < state.range(0); ++chain) {
    platform::registry::KeyNode* key = &root;
    for (std::size_t level = 0; level < platform::registry::kMaxKeyDepth; ++level) {
      bool created = false;
      key = &key->Create(level == 0 ? "c" + std::to_string(chain) : "k", created);
      key->SetValue("v", REG_DWORD, std::string(4, '\0'));
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(platform::registry::FormatHive(root).size());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatDeepKeys)->RangeMultiplier(4)->Range(1, 64)->Complexity();

}  // namespace
