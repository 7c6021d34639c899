// The voice model on a generated BF16 model of the real shape (hidden 896,
// 24 layers, 14 query and 2 key-value heads of 64, feed-forward 4864,
// vocabulary 151,936, tied) with a generated tokenizer of the real vocabulary
// size, written to a temporary folder at start and removed at the end.
//
// Yardsticks: load <= 15 s with peak RSS <= 2.6 GB; encoding the ~1,500-byte
// voice prompt <= 10 ms; a 550-token prompt plus 30 single-token steps <= 12 s
// on 2 threads; single-token decoding reads its weights at >= 0.6 of the
// read-only memory bandwidth, each at its best thread count, both measured in
// this run (bandwidth counted as STREAM does: a read-only kernel, each byte
// read once).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/voice_model_writer.h"
#include "voice/load_voice_model.h"

namespace {

using namespace ferrovanta;
using Clock = std::chrono::steady_clock;

// The 14 heads of 64 make up the hidden size of 896. The reduced model keeps that head size (2 *
// 64 = 128) and the same vocabulary, so the generated tokenizer and the token ids drawn further
// down fit both.
VoiceModelConfig real_config() {
    VoiceModelConfig c;
    c.vocab_size = 151936;
    c.hidden_size = 896;
    c.intermediate_size = 4864;
    c.num_hidden_layers = 24;
    c.num_attention_heads = 14;
    c.num_key_value_heads = 2;
    c.max_position_embeddings = 32768;
    c.sliding_window = 32768;
    c.max_window_layers = 21;
    c.tie_word_embeddings = true;
    c.rope_theta = 1000000.0;
    c.rms_norm_eps = 1e-6;
    c.use_sliding_window = false;
    c.hidden_act = "silu";
    // The test build only checks that every case still runs: a model of the
    // same vocabulary and shape, a fraction of its size.
    if (std::getenv("FERROVANTA_BENCH_SMOKE")) {
        // Reached whenever the variable exists, even when it is empty or "0".
        c.hidden_size = 128;
        c.intermediate_size = 256;
        c.num_hidden_layers = 2;
        c.num_attention_heads = 2;
        c.num_key_value_heads = 1;
    }
    return c;
}

// The voice prompt: system text, answer shapes, five examples, the sentence.
std::string voice_prompt() {
    // Some literals are split after an escape because a hex escape takes in every hex digit that
    // follows: "\xA9c" would be read as one oversized value. When editing, start a new literal
    // before a digit or a letter from a to f.
    return "<|im_start|>system\n"
           "Tu es un assistant sp\xC3\xA9" "cialis\xC3\xA9 dans la commande de trains miniatures.\n"
           "Le texte provient d'une reconnaissance vocale, il peut donc contenir des transcriptions phon\xC3\xA9tiques "
           "(ex: \"b\xC3\xA9" "b\xC3\xA9\" pour \"BB\", \"trois\" pour \"3\").\n"
           "Interpr\xC3\xA8te ces variations pour les faire correspondre aux noms autoris\xC3\xA9s.\n"
           "Extraire les informations au format JSON uniquement.\n"
           "Locomotives autoris\xC3\xA9" "es: BB67000, X1234, Autorail, Fleischmann, CC72000.\n"
           "Cantons autoris\xC3\xA9s: Gare Voyageurs Centre, D\xC3\xA9p\xC3\xB4t, Quai 2, Tunnel Nord.\n"
           "R\xC3\xA9ponses possibles:\n"
           "- {\"action\": \"START\", \"locomotive\": \"<nom>\"}\n"
           "- {\"action\": \"STOP\", \"locomotive\": \"<nom>\"}\n"
           "- {\"action\": \"SPEED\", \"locomotive\": \"<nom>\", \"speed\": \"<nombre>\"}\n"
           "- {\"action\": \"TOGGLE\", \"turnout\": \"<nombre>\"}\n"
           "- {\"action\": \"TRAVEL\", \"locomotive\": \"<nom>\", \"block\": \"<nom>\"}\n"
           "<|im_end|>\n<|im_start|>user\nd\xC3\xA9marre l'autorail<|im_end|>\n<|im_start|>assistant\n"
           "{\"action\": \"START\", \"locomotive\": \"Autorail\"}<|im_end|>\n"
           "<|im_start|>user\nd\xC3\xA9marre b\xC3\xA9" "b\xC3\xA9 67 000<|im_end|>\n<|im_start|>assistant\n"
           "{\"action\": \"START\", \"locomotive\": \"BB67000\"}<|im_end|>\n"
           "<|im_start|>user\nvitesse 100 pour la X1234<|im_end|>\n<|im_start|>assistant\n"
           "{\"action\": \"SPEED\", \"locomotive\": \"X1234\", \"speed\": \"100\"}<|im_end|>\n"
           "<|im_start|>user\nenvoie la Fleischmann \xC3\xA0 la Gare Voyageurs Centre<|im_end|>\n"
           "<|im_start|>assistant\n"
           "{\"action\": \"TRAVEL\", \"locomotive\": \"Fleischmann\", \"block\": \"Gare Voyageurs Centre\"}<|im_end|>\n"
           "<|im_start|>user\nbascule l'aiguillage 3<|im_end|>\n<|im_start|>assistant\n"
           "{\"action\": \"TOGGLE\", \"turnout\": \"3\"}<|im_end|>\n"
           "<|im_start|>user\namène la CC 72000 au d\xC3\xA9p\xC3\xB4t<|im_end|>\n<|im_start|>assistant\n"
           "{\"action\": \"";
}

// A tokenizer of the real size: first the merges that build every word of
// the prompt letter by letter (as a trained vocabulary would hold them),
// then merges of random token pairs up to 151,643 tokens, then 22 added tokens.
std::string real_size_tokenizer() {
    using voice_fixture::byte_char;
    // The vocabulary in the order it is built; seen holds the same strings for the duplicate test.
    std::vector<std::string> tokens;
    std::set<std::string> seen;
    for (int b = 0; b < 256; ++b) {
        tokens.push_back(byte_char(static_cast<unsigned char>(b)));
        seen.insert(tokens.back());
    }
    std::vector<std::pair<std::string, std::string>> merges;
    // A pair whose joined text already exists is dropped, however it was split: once "a" + "bc" is
    // in, "ab" + "c" adds nothing. Each merge therefore brings exactly one new token.
    auto add = [&](const std::string& a, const std::string& b) {
        if (seen.insert(a + b).second) {
            merges.emplace_back(a, b);
            tokens.push_back(a + b);
        }
    };
    // Words: an optional blank, then bytes up to the next blank or punctuation.
    const std::string prompt = voice_prompt();
    for (std::size_t i = 0; i < prompt.size();) {
        std::size_t j = i + (prompt[i] == ' ' ? 1 : 0);
        while (j < prompt.size() && (std::isalnum(static_cast<unsigned char>(prompt[j])) || (prompt[j] & 0x80))) ++j;
        // Punctuation and line breaks start no word; taking them as a single byte keeps the loop
        // moving.
        if (j == i) j = i + 1;
        std::string acc = byte_char(static_cast<unsigned char>(prompt[i]));
        // Grows the word from the left, one merge per byte: " la" gives blank + "l", then " l" +
        // "a". A known prefix adds nothing, but acc must still grow to be the left part of the
        // next merge.
        for (std::size_t k = i + 1; k < j; ++k) {
            const std::string c = byte_char(static_cast<unsigned char>(prompt[k]));
            add(acc, c);
            acc += c;
        }
        i = j;
    }
    // The fixed seed gives the same tokenizer on every run, so timings stay comparable.
    std::mt19937_64 rng(42);
    const std::size_t bpe_tokens = 151643;
    // The 256 byte tokens count too, so 151,643 - 256 = 151,387 merges come out. Pairs that are
    // too long or already known leave the size unchanged, and the loop draws again.
    while (tokens.size() < bpe_tokens) {
        const std::string& a = tokens[rng() % tokens.size()];
        const std::string& b = tokens[rng() % tokens.size()];
        if (a.size() + b.size() <= 12) add(std::string(a), std::string(b));
    }
    // These 3, the 17 names below and the 2 tool-call tags make the 22, for 151,665 tokens in all.
    // That is 271 fewer than the model's vocabulary size.
    std::vector<voice_fixture::AddedTokenSpec> added = {{"<|endoftext|>"}, {"<|im_start|>"}, {"<|im_end|>"}};
    for (const char* name : {"object_ref_start", "object_ref_end", "box_start", "box_end", "quad_start", "quad_end",
                             "vision_start", "vision_end", "vision_pad", "image_pad", "video_pad", "fim_prefix",
                             "fim_middle", "fim_suffix", "fim_pad", "repo_name", "file_sep"})
        added.push_back({std::string("<|") + name + "|>"});
    added.push_back({"<tool_call>", false});
    added.push_back({"</tool_call>", false});
    return voice_fixture::tokenizer_json(merges, added);
}

// What the benchmarks share: main() owns it and sets the folder, BM_Load fills the state, and the
// later benchmarks take the model and tokenizer from there instead of loading again.
struct Fixture {
    std::filesystem::path folder;
    std::size_t model_bytes = 0;
    VoiceState state;
    // Stays false when the load fails or is filtered out; the other benchmarks then skip.
    bool loaded = false;
};
Fixture* fixture = nullptr;

// Takes the first field, the one-minute average, to show how busy the machine was. A file that
// cannot be opened or parsed gives 0.
double load_average() {
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}

// Linux counts ru_maxrss in KiB, so 2,539,062 becomes 2.6 decimal GB. The peak covers the whole
// life of the process, including the generation of the model in main().
double peak_rss_gb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0 / 1e9;
}

// Times the call itself and hands over the seconds, as UseManualTime in main() expects. The model
// stays in the shared state, so this has to run first.
void BM_Load(benchmark::State& st) {
    for (auto _ : st) {
        const auto start = Clock::now();
        auto r = load_voice_model(fixture->state, fixture->folder);
        st.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!r) {
            st.SkipWithError(r.error().c_str());
            return;
        }
        fixture->loaded = true;
    }
    st.counters["peak_rss_GB"] = peak_rss_gb();
    st.counters["loadavg"] = load_average();
}

// An argument of 1 empties the piece cache before each encoding; 0 leaves in it what earlier
// encodings put there.
void BM_EncodePrompt(benchmark::State& st) {
    if (!fixture->loaded) return st.SkipWithError("model not loaded");
    const bool cold = st.range(0) != 0;
    // Locked once for the whole run, so the timed loop contains no locking.
    auto tok = fixture->state.tokenizer.lock();
    const std::string prompt = voice_prompt();
    std::size_t ids = 0;
    for (auto _ : st) {
        if (cold) {
            st.PauseTiming();
            tok->clear_cache();
            st.ResumeTiming();
        }
        auto r = tok->encode(prompt);
        // A failed encoding shows up as 0 ids in the counters.
        ids = r ? r->size() : 0;
        benchmark::DoNotOptimize(r);
    }
    st.counters["prompt_bytes"] = static_cast<double>(prompt.size());
    st.counters["ids"] = static_cast<double>(ids);
    st.SetLabel(cold ? "empty piece cache" : "warm piece cache");
}

// The remainder keeps the ids within 0 to 151,642, below the vocabulary size of both
// configurations, and the fixed seed repeats the same sequence on each call.
std::vector<std::uint32_t> prompt_ids(std::size_t n) {
    std::vector<std::uint32_t> ids;
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < n; ++i) ids.push_back(static_cast<std::uint32_t>(rng() % 151643));
    return ids;
}

// The prompt goes through in a single pass, then up to 30 steps each feed back the token that
// argmax_token picked. The benchmark's time covers both parts; prompt_s gives the first alone.
void BM_PromptAndSteps(benchmark::State& st) {
    if (!fixture->loaded) return st.SkipWithError("model not loaded");
    const auto threads = static_cast<std::size_t>(st.range(0));
    auto model = fixture->state.model.lock();
    model->set_threads(threads);
    const auto ids = prompt_ids(550);
    double prompt_s = 0;
    for (auto _ : st) {
        // Each iteration starts again at position 0, so what the previous one cached has to go
        // first.
        model->clear_cache();
        const auto start = Clock::now();
        auto logits = model->forward(ids, 0);
        prompt_s = std::chrono::duration<double>(Clock::now() - start).count();
        // The prompt took positions 0 to 549, so the steps continue at 550 and end at 579.
        std::size_t pos = ids.size();
        for (int step = 0; step < 30 && logits; ++step) {
            auto next = voice::argmax_token(*logits);
            if (!next) break;
            const std::uint32_t one[] = {*next};
            logits = model->forward(one, pos++);
        }
        // A failed pass also ends the step loop; reporting it here keeps a cut-off run from
        // looking like a fast one.
        if (!logits) return st.SkipWithError(logits.error().c_str());
    }
    st.counters["threads"] = static_cast<double>(threads);
    st.counters["prompt_s"] = prompt_s;
    st.counters["loadavg"] = load_average();
}

// Read-only memory bandwidth with the work split over `threads` threads,
// best of three: each thread sums its part of a 256 MiB buffer.
double read_bandwidth(std::size_t threads) {
    const std::size_t words = (256u << 20) / sizeof(std::uint64_t);
    // Filling the buffer with ones writes every page before the clock starts, which keeps
    // first-touch page faults out of the rounds.
    std::vector<std::uint64_t> src(words, 1);
    // Each thread writes only to every eighth word, 64 bytes apart, so that no two share a 64-byte
    // cache line.
    std::vector<std::uint64_t> sums(threads * 8, 0);
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            // Neighbouring parts share a bound, so rounding loses no word: of 33,554,432 words on
            // 6 threads, the first part ends at 5,592,405, where the second begins.
            const std::size_t b = words * t / threads, e = words * (t + 1) / threads;
            workers.emplace_back([&, b, e, t] {
                // Four separate sums let additions overlap instead of each waiting for the one
                // before, so that arithmetic holds the reads back less.
                std::uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                std::size_t i = b;
                for (; i + 4 <= e; i += 4) a0 += src[i], a1 += src[i + 1], a2 += src[i + 2], a3 += src[i + 3];
                for (; i < e; ++i) a0 += src[i];
                // Storing the sum, together with DoNotOptimize below, keeps the compiler from
                // dropping the reads as unused.
                sums[t * 8] = a0 + a1 + a2 + a3;
            });
        }
        // Destroying the jthreads joins them; otherwise the clock would be read while they are
        // still summing.
        workers.clear();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(words * sizeof(std::uint64_t)) / s);
    }
    benchmark::DoNotOptimize(sums.data());
    return best;
}

// Per thread count: the weights decoding read per second, and the read
// bandwidth, both measured in the same run.
struct DecodeFigure {
    double weights_Bps = 0;
    double read_Bps = 0;
};
// One entry per completed decode run, read by print_decode_figure() once all runs are over.
std::vector<std::pair<std::size_t, DecodeFigure>> decode_figures;

void BM_DecodeAgainstBandwidth(benchmark::State& st) {
    if (!fixture->loaded) return st.SkipWithError("model not loaded");
    const auto threads = static_cast<std::size_t>(st.range(0));
    auto model = fixture->state.model.lock();
    model->set_threads(threads);
    const auto ids = prompt_ids(16);
    const int steps = 20;
    double seconds = 0;
    for (auto _ : st) {
        model->clear_cache();
        auto logits = model->forward(ids, 0);
        std::size_t pos = ids.size();
        // The clock starts after the 16-token prompt, which only sets up the context for the
        // single-token steps.
        const auto start = Clock::now();
        for (int step = 0; step < steps && logits; ++step) {
            const std::uint32_t one[] = {*voice::argmax_token(*logits)};
            logits = model->forward(one, pos++);
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        st.SetIterationTime(seconds);
    }
    // For example, 20 steps in 4 s are 5 tokens per second; with 1 GB of weights per token that
    // makes 5 GB/s.
    const double tokens_per_s = steps / seconds;
    const double weights_Bps = tokens_per_s * static_cast<double>(model->bytes_per_token());
    const double bandwidth = read_bandwidth(threads);
    decode_figures.push_back({threads, {weights_Bps, bandwidth}});
    st.counters["threads"] = static_cast<double>(threads);
    st.counters["tokens_per_s"] = tokens_per_s;
    st.counters["weights_GBps"] = weights_Bps / 1e9;
    st.counters["read_GBps"] = bandwidth / 1e9;
    st.counters["model_GB_per_token"] = static_cast<double>(model->bytes_per_token()) / 1e9;
    // Both sides are at this thread count, while the figure printed at the end may take them from
    // different ones.
    st.counters["ratio"] = weights_Bps / bandwidth;
    st.counters["loadavg"] = load_average();
}

// The yardstick: the best decoding against the best bandwidth of the run.
void print_decode_figure() {
    // Empty when the decode runs were filtered out or skipped.
    if (decode_figures.empty()) return;
    auto best_weights = decode_figures.front(), best_read = decode_figures.front();
    for (const auto& f : decode_figures) {
        // The two maxima are sought separately. With weights at 18, 22 and 20 GB/s on 2, 4 and 6
        // threads and reads at 28, 34 and 36, the figure is 22 / 36 = 0.61.
        if (f.second.weights_Bps > best_weights.second.weights_Bps) best_weights = f;
        if (f.second.read_Bps > best_read.second.read_Bps) best_read = f;
    }
    std::printf("\nvoice decode: weights read %.1f GB/s (%zu threads) / read-only bandwidth %.1f GB/s (%zu threads)"
                " = %.2f; target >= 0.6 (load average %.1f)\n\n",
                best_weights.second.weights_Bps / 1e9, best_weights.first, best_read.second.read_Bps / 1e9,
                best_read.first, best_weights.second.weights_Bps / best_read.second.read_Bps, load_average());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrovanta-voice-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a modifiable string, and dir
    // points into it.
    const char* dir = ::mkdtemp(pattern.data());
    if (!dir) return 1;
    Fixture f;
    f.folder = dir;
    fixture = &f;
    {
        const auto start = Clock::now();
        const VoiceModelConfig config = real_config();
        // The temporary streams close at the end of their statements, so both files are complete
        // before the load reads them.
        std::ofstream(f.folder / "config.json") << voice_fixture::config_json(config);
        std::ofstream(f.folder / "tokenizer.json") << real_size_tokenizer();
        if (!voice_fixture::write_weights(f.folder / "model.safetensors", voice_fixture::qwen2_tensors(config),
                                          voice::DType::BF16, 1)) {
            std::fprintf(stderr, "cannot write the benchmark model\n");
            return 1;
        }
        std::fprintf(stderr, "generated the model in %.1f s (%.2f GB); %u hardware threads\n",
                     std::chrono::duration<double>(Clock::now() - start).count(),
                     std::filesystem::file_size(f.folder / "model.safetensors") / 1e9,
                     std::thread::hardware_concurrency());
    }
    // Benchmarks run in registration order by default, and this one must come first because the
    // others need its model.
    benchmark::RegisterBenchmark("VoiceLoad", BM_Load)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("VoiceEncodePrompt", BM_EncodePrompt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("VoicePrompt550Plus30Steps", BM_PromptAndSteps)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("VoiceDecodeAgainstBandwidth", BM_DecodeAgainstBandwidth)
        ->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    // Has to wait for every thread count, since any of them may hold a maximum.
    print_decode_figure();
    benchmark::Shutdown();
    fixture = nullptr;
    std::error_code ec;
    // With an error code passed, a folder that cannot be removed throws no exception.
    std::filesystem::remove_all(f.folder, ec);
    return 0;
}
