// Reading and writing a report of about 32 MiB, against memcpy of the same bytes and
// simdjson's DOM parse as references measured in the same run.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstring>
#include <string>

#include "model/report_json.h"
#include "model/state_json.h"
#include "model/tree_json.h"
#include "model/tree_value.h"
#include "platform/json/json_value.h"

namespace {

using namespace wendle;

// Folders of 1000 links, two levels deep, titles and addresses of typical length.
const std::string& big_report() {
  static const std::string text = [] {
    Tree tree;
    int n = 0;
    std::size_t size = 0;
    while (true) {
      Node folder{"Folder " + std::to_string(n), std::nullopt, NodeList{}};
      for (int i = 0; i < 1000; ++i, ++n) {
        folder.c->push_back(Node{
            "A bookmark title \xC3\xA9 number " + std::to_string(n),
            "https://www.example.com/some/path/to/a/page?id=" + std::to_string(n) + "&ref=bench",
            std::nullopt});
      }
      std::string part;
      write_node_list(*folder.c, part);
      size += part.size();
      (n % 2000 ? tree.bar : tree.other).push_back(std::move(folder));
      if (size < 32u << 20) continue;
      std::string out = R"({"id":"bench","browser":"Chrome","tree":)";
      write_tree(tree, out);
      return out + "}";
    }
  }();
  return text;
}

void BM_MemcpyReference(benchmark::State& st) {
  const std::string& text = big_report();
  std::string copy(text.size(), '\0');
  for (auto _ : st) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}

void BM_SimdjsonDomReference(benchmark::State& st) {
  const simdjson::padded_string padded(big_report());
  simdjson::dom::parser parser;
  for (auto _ : st) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc)) st.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(doc);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * padded.size()));
}

void BM_ReadReport(benchmark::State& st) {
  const std::string& text = big_report();
  for (auto _ : st) {
    Result<Report> r = read_report(text);
    if (!r.ok()) st.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}

void BM_WriteState(benchmark::State& st) {
  State s;
  s.g = read_report(big_report())->tree;
  std::string out;
  for (auto _ : st) {
    write_state(s, out);  // the buffer is reused, as save_state does
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}

void BM_ReplyValueForm(benchmark::State& st) {
  const Tree tree = read_report(big_report())->tree;
  std::string out;
  for (auto _ : st) {
    JsonValue v = JsonValue::make_object();
    v.set("bar", node_list_to_value(tree.bar)).set("other", node_list_to_value(tree.other));
    out.clear();
    to_json_text(v, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}

// The same reply built from a tree that is handed over, as a sync outcome is.
void BM_ReplyValueFormMoved(benchmark::State& st) {
  const Tree tree = read_report(big_report())->tree;
  std::string out;
  for (auto _ : st) {
    st.PauseTiming();
    Tree owned = tree;
    st.ResumeTiming();
    JsonValue v = JsonValue::make_object();
    v.set("bar", node_list_to_value(std::move(owned.bar)))
        .set("other", node_list_to_value(std::move(owned.other)));
    out.clear();
    to_json_text(v, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}

BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonDomReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyValueForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyValueFormMoved)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
