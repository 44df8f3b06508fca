// Reading and writing the settings file's text.
#include <benchmark/benchmark.h>

#include <string>

#include "hm/app/settings/settings.hpp"

namespace {

// A file about the size of a real one: the typed keys, bindings and mod keys.
std::string sample_file() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "  SectionKey" + std::to_string(i) + " = " + std::to_string(i * 7) + " \r\n";
    return text;
}

void BM_SettingsParse(benchmark::State& state) {
    const std::string text = sample_file();
    for (auto _ : state) {
        hm::app::Settings s;
        hm::app::settings_parse_text(s, text);
        benchmark::DoNotOptimize(s.entries.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SettingsParse);

void BM_SettingsFileText(benchmark::State& state) {
    hm::app::Settings s;
    hm::app::settings_parse_text(s, sample_file());
    for (auto _ : state) {
        auto file = hm::app::settings_file_text(s);
        benchmark::DoNotOptimize(file.text.data());
    }
}
BENCHMARK(BM_SettingsFileText);

}  // namespace
