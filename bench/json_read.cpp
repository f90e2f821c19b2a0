// Reading throughput of the located reader and the value reader beside RapidJSON (DOM),
// simdjson (DOM) and nlohmann's ordered_json on the same inputs, all in one run:
//   0  a settings file of 2,575 bytes;
//   1  a generated document of about 5.7 MB with deep nesting, long escaped strings, 150,000
//      numbers and one object of 100,000 members;
//   2  a timeline of posts shaped like the public twitter corpus (nested user records, URLs
//      with escaped slashes, Japanese text written raw and as \u escapes, 18-digit ids);
//   3  an event catalog shaped like the public citm corpus (pretty-printed with deep
//      indentation, objects keyed by numeric texts, many small integer lists, many nulls);
//   4  polygon coordinates shaped like the public canada corpus (long floating-point numbers).
//   5, 6  the twitter-shaped timeline at 2,800 and 11,200 posts (5.6 and 22.5 MB), first reads
//      only.
// Bytes per second are reported for each, so the columns compare directly. The benchmarks named
// after a reader read the same text again and again in one process, on a warm heap; BM_FirstRead
// reads it once per fresh process, as a program does, with the memory the read takes. The
// located reader's tree points back into the input, which every caller keeps.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_process.hpp"
#include "json/json_locations.hpp"

namespace {

std::string settingsText() {
  std::string text = R"json({
  "$schema": "https://json.schemastore.org/claude-code-settings.json",
  "model": "opus",
  "includeCoAuthoredBy": false,
  "cleanupPeriodDays": 30,
  "env": {"BASH_DEFAULT_TIMEOUT_MS": "120000", "MAX_THINKING_TOKENS": "8000"},
  "permissions": {
    "defaultMode": "acceptEdits",
    "allow": [)json";
  for (int i = 0; i < 60; ++i) {
    text += (i ? ", " : "") + std::string("\"Bash(npm run script-") + std::to_string(i) + ":*)\"";
  }
  text += R"json(],
    "deny": ["Read(./.env)", "Read(./.env.*)", "Read(./secrets/**)", "Bash(curl:*)"],
    "additionalDirectories": ["../shared", "../docs"]
  },
  "hooks": {
    "PostToolUse": [
      {"matcher": "Edit|Write", "hooks": [{"type": "command", "command": "sh .claude/hooks/format.sh", "timeout": 30}]}
    ]
  },
  "statusLine": {"type": "command", "command": "sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\""},
  "enabledPlugins": {"formatter@tools": true, "reviewer@tools": false},
  "weights": [1.5, 2.25, -0.125, 1e-3, 6.02e23]
})json";
  return text;
}

std::string largeText() {
  std::mt19937 random(42);
  std::string text = "{\"members\": {";
  for (int i = 0; i < 100000; ++i) {
    text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(random() % 100000);
  }
  text += "}, \"deep\": ";
  for (int i = 0; i < 30; ++i) text += "{\"level\": [";
  text += "\"bottom\"";
  for (int i = 0; i < 30; ++i) text += "]}";
  text += ", \"strings\": [";
  const std::string chunk = "a long string with \\\"escapes\\\" and \\u00e9 and caf\xC3\xA9 text ";
  for (int i = 0; i < 4000; ++i) {
    text += i ? ",\"" : "\"";
    for (int k = 0; k < 8; ++k) text += chunk;
    text += "\"";
  }
  text += "], \"numbers\": [";
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  for (int i = 0; i < 150000; ++i) {
    text += (i ? "," : "") + std::to_string(real(random));
  }
  text += "]}";
  return text;
}

std::string twitterText(int posts = 700) {
  std::mt19937 random(7);
  auto id = [&] { return std::to_string(500000000000000000ULL + random() % 100000000000ULL * 1000); };
  auto pick = [&](std::initializer_list<const char*> words) { return std::string(*(words.begin() + random() % words.size())); };
  std::string text = "{\"statuses\":[";
  for (int i = 0; i < posts; ++i) {
    const std::string user = id();
    text += i ? "," : "";
    text += "{\"metadata\":{\"result_type\":\"recent\",\"iso_language_code\":\"ja\"},\"created_at\":\"Sun Aug 31 00:29:15 +0000 2014\",";
    text += "\"id\":" + id() + ",\"id_str\":\"" + id() + "\",\"text\":\"@" + pick({"aym0566x", "yuttari1998", "KATANA77"}) +
            " \\u540d\\u524d:\\u524d\\u7530\\u3042\\u3086\\u307f \\u7b2c\\u4e00\\u5370\\u8c61:\\u306a\\u3093\\u304b\\u6016\\u3063\\uff01 " +
            "\xe3\x81\x8a\xe3\x81\xaf\xe3\x82\x88\xe3\x81\x86 http:\\/\\/t.co\\/" + std::to_string(random() % 100000) + "\",";
    text += "\"source\":\"<a href=\\\"https:\\/\\/mobile.twitter.com\\\" rel=\\\"nofollow\\\">Mobile Web (M2)<\\/a>\",";
    text += "\"truncated\":false,\"in_reply_to_status_id\":null,\"in_reply_to_status_id_str\":null,\"in_reply_to_user_id\":" + user +
            ",\"in_reply_to_user_id_str\":\"" + user + "\",\"in_reply_to_screen_name\":\"aym0566x\",";
    text += "\"user\":{\"id\":" + user + ",\"id_str\":\"" + user + "\",\"name\":\"\\u304f\\u308a\\u3061\\u3083\\u3093\\u4e0a\\u7530\",";
    text += "\"screen_name\":\"" + pick({"ayuu0123", "yuttari1998", "MDforkMD"}) + "\",\"location\":\"\\u611b\\u5a9b\\u770c\",";
    text += "\"description\":\"\\u30d7\\u30ea\\u30ad\\u30e5\\u30a2\\u597d\\u304d\\u3067\\u3059 \xe3\x82\x88\xe3\x82\x8d\xe3\x81\x97\xe3\x81\x8f\",";
    text += "\"url\":null,\"entities\":{\"description\":{\"urls\":[]}},\"protected\":false,\"followers_count\":" +
            std::to_string(random() % 5000) + ",\"friends_count\":" + std::to_string(random() % 5000) +
            ",\"listed_count\":" + std::to_string(random() % 50) + ",\"created_at\":\"Sun Mar 09 13:07:56 +0000 2014\",";
    text += "\"favourites_count\":" + std::to_string(random() % 10000) +
            ",\"utc_offset\":null,\"time_zone\":null,\"geo_enabled\":false,\"verified\":false,\"statuses_count\":" +
            std::to_string(random() % 100000) + ",\"lang\":\"ja\",\"contributors_enabled\":false,\"is_translator\":false,";
    text += "\"profile_background_color\":\"C0DEED\",\"profile_background_image_url\":\"http:\\/\\/abs.twimg.com\\/images\\/themes\\/theme1\\/bg.png\",";
    text += "\"profile_image_url_https\":\"https:\\/\\/pbs.twimg.com\\/profile_images\\/" + id() + "\\/normal.jpeg\",";
    text += "\"profile_link_color\":\"0084B4\",\"profile_use_background_image\":true,\"default_profile\":true,\"following\":false,"
            "\"follow_request_sent\":false,\"notifications\":false},";
    text += "\"geo\":null,\"coordinates\":null,\"place\":null,\"contributors\":null,\"retweet_count\":" + std::to_string(random() % 100) +
            ",\"favorite_count\":" + std::to_string(random() % 100) + ",";
    text += "\"entities\":{\"hashtags\":[{\"text\":\"\\u53cb\\u9054\",\"indices\":[" + std::to_string(random() % 50) + "," +
            std::to_string(50 + random() % 50) + "]}],\"symbols\":[],\"urls\":[],\"user_mentions\":[{\"screen_name\":\"aym0566x\","
            "\"name\":\"\\u524d\\u7530\\u3042\\u3086\\u307f\",\"id\":" + user + ",\"id_str\":\"" + user + "\",\"indices\":[0,9]}]},";
    text += "\"favorited\":false,\"retweeted\":false,\"lang\":\"ja\"}";
  }
  text += "],\"search_metadata\":{\"completed_in\":0.087,\"max_id\":505874924095815681,\"query\":\"%E4%B8%80\",\"count\":100}}";
  return text;
}

std::string citmText() {
  std::mt19937 random(11);
  std::string text = "{\n    \"areaNames\": {\n";
  for (int i = 0; i < 800; ++i) {
    text += (i ? ",\n" : "") + std::string("        \"") + std::to_string(205705993 + i) + "\": \"Arri\\u00e8re-sc\\u00e8ne central " +
            std::to_string(i) + "\"";
  }
  text += "\n    },\n    \"events\": {\n";
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(138586341 + i);
    text += (i ? ",\n" : "") + std::string("        \"") + n + "\": {\n            \"description\": null,\n            \"id\": " + n +
            ",\n            \"logo\": " + (i % 3 ? "null" : "\"/images/UE0AAAAACEKo6QAAAAZDSVRN\"") +
            ",\n            \"name\": \"30th Anniversary Tour " + std::to_string(i) + "\",\n            \"subTopicIds\": [\n";
    for (int k = 0; k < 4; ++k) text += (k ? ",\n" : "") + std::string("                ") + std::to_string(337184269 + random() % 1000);
    text += "\n            ],\n            \"subjectCode\": null,\n            \"subtitle\": null,\n            \"topicIds\": [\n"
            "                324846099,\n                107888604\n            ]\n        }";
  }
  text += "\n    },\n    \"performances\": [\n";
  for (int i = 0; i < 1500; ++i) {
    text += (i ? ",\n" : "") + std::string("        {\n            \"eventId\": ") + std::to_string(138586341 + i) +
            ",\n            \"id\": " + std::to_string(339887544 + i) + ",\n            \"logo\": null,\n            \"name\": null,\n"
            "            \"prices\": [\n";
    for (int k = 0; k < 3; ++k) {
      text += (k ? ",\n" : "") + std::string("                {\n                    \"amount\": ") + std::to_string(90250 + random() % 1000) +
              ",\n                    \"audienceSubCategoryId\": 337100890,\n                    \"seatCategoryId\": " +
              std::to_string(338937295 + k) + "\n                }";
    }
    text += "\n            ],\n            \"seatCategories\": [\n                {\n                    \"areas\": [\n";
    for (int k = 0; k < 4; ++k) {
      text += (k ? ",\n" : "") + std::string("                        {\n                            \"areaId\": ") +
              std::to_string(205705999 + k) + ",\n                            \"blockIds\": []\n                        }";
    }
    text += "\n                    ],\n                    \"seatCategoryId\": 338937295\n                }\n            ],\n"
            "            \"seatMapImage\": null,\n            \"start\": " + std::to_string(1372701600000LL + i * 86400000LL) +
            ",\n            \"venueCode\": \"PLEYEL_PLEYEL\"\n        }";
  }
  text += "\n    ]\n}";
  return text;
}

std::string canadaText() {
  std::mt19937 random(13);
  std::uniform_real_distribution<double> step(-0.01, 0.01);
  std::string text = "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"name\":\"Canada\"},"
                     "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[";
  char buffer[64];
  for (int ring = 0; ring < 480; ++ring) {
    text += ring ? ",[" : "[";
    double x = -65.613616999999977 - ring * 0.1, y = 43.420273000000009 + ring * 0.05;
    for (int point = 0; point < 230; ++point) {
      x += step(random);
      y += step(random);
      std::snprintf(buffer, sizeof buffer, "%s[%.15f,%.15f]", point ? "," : "", x, y);
      text += buffer;
    }
    text += "]";
  }
  text += "]}}]}";
  return text;
}

const std::string& input(int which) {
  static const std::string texts[] = {settingsText(), largeText(),       twitterText(),       citmText(),
                                      canadaText(),   twitterText(2800), twitterText(11200)};
  return texts[which];
}

// Reads the input again and again with `read`: each read after the first finds the pages it
// needs already in the heap.
template <class Read>
void run(benchmark::State& state, const std::string& text, Read read) {
  for (auto _ : state) {
    auto document = read(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

// The input named by the benchmark's argument.
const std::string& input(const benchmark::State& state) { return input(static_cast<int>(state.range(0))); }

void readLocated(benchmark::State& state, const std::string& text) {
  run(state, text, [&](const std::string& read) {
    auto root = qv::JSONLocations::parse(read);
    if (!root) state.SkipWithError("read failed");
    return root;
  });
}

void BM_LocatedReader(benchmark::State& state) { readLocated(state, input(state)); }

void BM_JSONValueParse(benchmark::State& state) {
  run(state, input(state), [&](const std::string& text) {
    auto value = qv::JSONValue::parse(text);
    if (!value) state.SkipWithError("read failed");
    return value;
  });
}

void BM_RapidJSON(benchmark::State& state) {
  run(state, input(state), [&](const std::string& text) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(text.data(), text.size());
    if (document->HasParseError()) state.SkipWithError("read failed");
    return document;
  });
}

// simdjson's DOM parser owns the document it reads and is meant to be kept between reads, as
// the located reader keeps its small working stacks.
void BM_Simdjson(benchmark::State& state) {
  const simdjson::padded_string padded(input(state));
  simdjson::dom::parser kept;
  run(state, input(state), [&](const std::string&) {
    simdjson::dom::element root;
    if (kept.parse(padded).get(root)) state.SkipWithError("read failed");
    return root;
  });
}

void BM_NlohmannOrdered(benchmark::State& state) {
  if (state.range(0) == 1) {
    // Its ordered object looks keys up one by one: the 100,000-member object takes seconds.
    state.SkipWithError("quadratic on the 100,000-member object");
    return;
  }
  run(state, input(state), [](const std::string& text) { return nlohmann::ordered_json::parse(text); });
}

// The twitter-shaped timeline at 700, 2,800 and 11,200 posts (1.4 to 22 MB): time per byte
// stays flat as the document grows (BM_FirstRead/5 and /6 give the memory).
void BM_LocatedReaderGrowth(benchmark::State& state) {
  readLocated(state, twitterText(static_cast<int>(state.range(0))));
}

// ---- First reads: one fresh process per read ----
// A program reads a document once: the file into memory, then the text into a tree, on a heap
// that has not been used before, whose pages the kernel must first hand over. Each such read
// runs in a child process of its own (this program started again with --first-read), which
// reports the CPU time of the read alone and how far the read grew the process: its peak
// resident memory less what it held just before, so the working stacks a reader keeps count.

enum class Reader { values, located, rapidjson };
constexpr Reader kReaders[] = {Reader::values, Reader::located, Reader::rapidjson};

const char* readerName(Reader reader) {
  switch (reader) {
    case Reader::values: return "values";
    case Reader::located: return "located";
    case Reader::rapidjson: return "RapidJSON";
  }
  return "";
}

// The child's side: reads the file, then times one read of its text, and writes the CPU
// seconds and the growth in bytes to standard output. The document lives until both are taken.
int firstReadChild(std::string_view reader, const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  qv::bench::resetPeak();
  const double before = qv::bench::statusBytes("VmRSS:");
  const double start = qv::bench::cpuSeconds();
  bool read = false;
  std::optional<qv::JSONValue> value;
  std::optional<qv::JSONNode> located;
  std::unique_ptr<rapidjson::Document> document;
  if (reader == readerName(Reader::values)) {
    auto parsed = qv::JSONValue::parse(text);
    read = parsed.has_value();
    if (read) value = std::move(*parsed);
  } else if (reader == readerName(Reader::located)) {
    auto parsed = qv::JSONLocations::parse(text);
    read = parsed.has_value();
    if (read) located = std::move(*parsed);
  } else {
    document = std::make_unique<rapidjson::Document>();
    document->Parse(text.data(), text.size());
    read = !document->HasParseError();
  }
  const double seconds = qv::bench::cpuSeconds() - start;
  const double peak = qv::bench::statusBytes("VmHWM:");
  benchmark::DoNotOptimize(value);
  benchmark::DoNotOptimize(located);
  if (!read) return 1;
  std::printf("%.9f %zu\n", seconds, static_cast<std::size_t>(std::max(0.0, peak - before)));
  return 0;
}

struct FirstRead {
  double seconds = 0;
  double growth = 0;  // bytes
};

// The parent's side: runs one child and reads its report.
std::optional<FirstRead> runFirstRead(Reader reader, const std::string& path) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string mode = std::string("--first-read=") + readerName(reader);
  std::string file = path;
  char* argv[] = {self.data(), mode.data(), file.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  ::waitpid(child, &status, 0);
  FirstRead result;
  std::istringstream fields(report);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(fields >> result.seconds >> result.growth)) return std::nullopt;
  return result;
}

// The inputs written once to files of the temporary folder, for the children to read.
std::string inputPaths[7];

const std::string& inputFile(int which) {
  std::string* paths = inputPaths;
  if (paths[which].empty()) {
    paths[which] = (std::filesystem::temp_directory_path() / ("qv-json-read-" + std::to_string(::getpid()) + "-" +
                                                              std::to_string(which) + ".json")).string();
    std::ofstream(paths[which], std::ios::binary) << input(which);
  }
  return paths[which];
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration reads the input once with each reader in turn, each in a fresh process; the
// counters are the medians. The iteration's time is the value reader's CPU time.
void BM_FirstRead(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& path = inputFile(which);
  const double bytes = static_cast<double>(input(which).size());
  std::vector<double> seconds[3], growth[3], ratios[2];
  for (auto _ : state) {
    for (Reader reader : kReaders) {
      const auto read = runFirstRead(reader, path);
      if (!read) {
        state.SkipWithError("a child's read failed");
        return;
      }
      seconds[static_cast<int>(reader)].push_back(read->seconds);
      growth[static_cast<int>(reader)].push_back(read->growth);
    }
    // Times RapidJSON, as a speed: above 1 is faster.
    for (int i = 0; i < 2; ++i) ratios[i].push_back(seconds[2].back() / seconds[i].back());
    state.SetIterationTime(seconds[0].back());
  }
  for (Reader reader : kReaders) {
    const int i = static_cast<int>(reader);
    state.counters[std::string(readerName(reader)) + " MB/s"] = bytes / median(seconds[i]) / 1e6;
    state.counters[std::string(readerName(reader)) + " growth"] = median(growth[i]) / bytes;
  }
  state.counters["values x RapidJSON"] = median(ratios[0]);
  state.counters["located x RapidJSON"] = median(ratios[1]);
  state.counters["bytes"] = bytes;
}

void inputs(benchmark::internal::Benchmark* b) {
  for (int which = 0; which < 5; ++which) b->Arg(which);
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_LocatedReader)->Apply(inputs);
BENCHMARK(BM_RapidJSON)->Apply(inputs);
BENCHMARK(BM_Simdjson)->Apply(inputs);
BENCHMARK(BM_JSONValueParse)->Apply(inputs);
BENCHMARK(BM_NlohmannOrdered)->Apply(inputs);
BENCHMARK(BM_LocatedReaderGrowth)->Arg(700)->Arg(2800)->Arg(11200)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_FirstRead)->DenseRange(0, 6)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]).starts_with("--first-read=")) {
    return firstReadChild(std::string_view(argv[1]).substr(std::strlen("--first-read=")), argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& path : inputPaths) {
    if (!path.empty()) std::filesystem::remove(path);
  }
  return 0;
}
