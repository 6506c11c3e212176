// Parsing configuration texts and looking settings up, beside a plain hash-map reader of the same texts, at
// growing sizes. The store finds settings and equal values through its indexes, so parsing should cost the
// same per line at every size and a lookup the same at every size; the ratio script also sets each parse
// size per line beside the smallest. Two kinds of text: many settings with values of their own, and a few
// settings written again and again with new long values (the pool grows while the entries do not).
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/config/config_parser.h"
#include "core/config/config_store.h"
#include "tests/support/config_fakes.h"

namespace {

// A text of the given number of lines: sections of 50 settings, with comments, quoted values, repeated
// values and expressions mixed in as a real configuration has them.
std::string makeText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 0) {
            text += "[Section" + std::to_string(i / 50) + "]\n";
        } else if (i % 17 == 0) {
            text += "# a comment line about the settings below\n";
        } else if (i % 11 == 0) {
            text += "Quoted" + std::to_string(i) + " = \"text with # inside " + std::to_string(i) + "\"\n";
        } else if (i % 13 == 0) {
            text += "Shared" + std::to_string(i) + " = on   // a common value\n";
        } else {
            text += "Key" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
        }
    }
    return text;
}

// A text of the given number of lines that writes 100 settings over and over, each time with a new value of
// about 100 characters.
std::string makeOverwritingText(int lines) {
    std::string text = "[Big]\n";
    for (int i = 0; i < lines; ++i) {
        std::string value;
        while (value.size() < 100)
            value += std::to_string(i) + '.';
        text += "Key" + std::to_string(i % 100) + " = " + value + "\n";
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> keysOf(int lines) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 != 0 && i % 17 != 0 && i % 11 != 0 && i % 13 != 0) {
            keys.emplace_back("Section" + std::to_string(i / 50), "Key" + std::to_string(i));
        }
    }
    return keys;
}

// The reference: a plain reader into a hash map, with the same case folding and comment cut but none of
// the expression, condition or length rules.
class MapConfig {
public:
    void parse(const std::string &text) {
        std::string section;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            size_t first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line[first] == '#' || line.compare(first, 2, "//") == 0)
                continue;
            if (line[first] == '[') {
                size_t close = line.find(']', first);
                section = lower(line.substr(first + 1, close - first - 1));
                continue;
            }
            size_t eq = line.find('=', first);
            if (eq == std::string::npos || section.empty())
                continue;
            std::string value = line.substr(eq + 1);
            size_t v = value.find_first_not_of(" \t");
            value = v == std::string::npos ? "" : value.substr(v);
            if (!value.empty() && value[0] == '"') {
                value = value.substr(1, value.find('"', 1) - 1);
            } else {
                value = value.substr(0, std::min(value.find('#'), value.find("//")));
                value.erase(value.find_last_not_of(" \t\r") + 1);
            }
            std::string key = line.substr(first, eq - first);
            key.erase(key.find_last_not_of(" \t") + 1);
            values_[section + '\x01' + lower(key)] = value;
        }
    }
    const std::string *find(const std::string &section, const std::string &key) const {
        auto it = values_.find(lower(section) + '\x01' + lower(key));
        return it == values_.end() ? nullptr : &it->second;
    }

private:
    static std::string lower(std::string s) {
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    std::unordered_map<std::string, std::string> values_;
};

ConfigStore *parseStore(const std::string &text, const FakeDeviceFacts &facts) {
    qor::loaderHeapCreate();
    ConfigStore *store = configStoreCreate();
    ConfigTextSource source(text.data(), text.size());
    configParseText(store, source, "Windows", "Phone", 1234, facts);
    return store;
}

void storeParse(benchmark::State &state, const std::string &text) {
    FakeDeviceFacts facts;
    for (auto _ : state) {
        ConfigStore *store = parseStore(text, facts);
        benchmark::DoNotOptimize(store->entryCount);
        configStoreDestroy(store);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void mapParse(benchmark::State &state, const std::string &text) {
    for (auto _ : state) {
        MapConfig config;
        config.parse(text);
        benchmark::DoNotOptimize(config);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_StoreParse(benchmark::State &state) { storeParse(state, makeText(static_cast<int>(state.range(0)))); }
void BM_MapParse(benchmark::State &state) { mapParse(state, makeText(static_cast<int>(state.range(0)))); }
void BM_StoreParseOverwrites(benchmark::State &state) {
    storeParse(state, makeOverwritingText(static_cast<int>(state.range(0))));
}
void BM_MapParseOverwrites(benchmark::State &state) {
    mapParse(state, makeOverwritingText(static_cast<int>(state.range(0))));
}

void BM_StoreLookup(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    FakeDeviceFacts facts;
    ConfigStore *store = parseStore(makeText(lines), facts);
    auto keys = keysOf(lines);
    size_t i = 0;
    for (auto _ : state) {
        const auto &[section, key] = keys[i++ % keys.size()];
        benchmark::DoNotOptimize(configStoreFind(store, configSettingHash(section.c_str(), key.c_str())));
    }
    state.SetComplexityN(lines);
    configStoreDestroy(store);
}

void BM_MapLookup(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    MapConfig config;
    config.parse(makeText(lines));
    auto keys = keysOf(lines);
    size_t i = 0;
    for (auto _ : state) {
        const auto &[section, key] = keys[i++ % keys.size()];
        benchmark::DoNotOptimize(config.find(section, key));
    }
    state.SetComplexityN(lines);
}

BENCHMARK(BM_StoreParse)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_MapParse)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_StoreParseOverwrites)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();
BENCHMARK(BM_MapParseOverwrites)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_StoreLookup)->RangeMultiplier(10)->Range(100, 100000)->Complexity();
BENCHMARK(BM_MapLookup)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

} // namespace
