// The forward pass against reference scores computed independently in numpy,
// and the properties generation relies on: the cache path equals the full
// pass, clearing repeats exactly, the stored width does not matter.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/temp_dir.h"
#include "voice/kernels.h"
#include "voice/qwen2_model.h"
#include "voice/voice_fixture.h"

namespace ferrovanta {
namespace voice {
// Names the kernel set in test listings.
void PrintTo(KernelSet set, std::ostream* os) { *os << (set == KernelSet::Avx2 ? "avx2" : "portable"); }
}  // namespace voice

namespace engine_test {
namespace {

using testing::TempDir;
using voice::DType;
using voice::Qwen2Model;

// Built from the source folder, so the tests find the reference files from any working directory.
const std::filesystem::path kGolden = std::filesystem::path(FERROVANTA_SOURCE_DIR) / "tests/voice/golden";

// Writes weights made from the fixed seed to a file in the given width and loads them back through
// the real loader. The width is part of the file name, so models of different widths can share one
// folder. A failed load is recorded and gives null, so callers assert the result before they use
// it.
std::unique_ptr<Qwen2Model> load_tiny(const TempDir& dir, const VoiceModelConfig& config, DType dtype) {
    const auto file = dir / ("model-" + std::to_string(static_cast<int>(dtype)) + ".safetensors");
    voice_fixture::write_weights(file, voice_fixture::qwen2_tensors(config), dtype, testing::kTinySeed);
    auto model = Qwen2Model::load(config, file);
    EXPECT_TRUE(model) << (model ? "" : model.error());
    return model ? std::move(*model) : nullptr;
}

// The offset must equal the number of positions already cached, so a run from 0 needs an empty
// cache. A failure is recorded and gives an empty vector, which relative_gap() then rates as
// infinitely far from any real scores.
std::vector<float> run(Qwen2Model& model, const std::vector<std::uint32_t>& ids, std::size_t offset = 0) {
    auto logits = model.forward(ids, offset);
    EXPECT_TRUE(logits) << (logits ? "" : logits.error());
    return logits ? *logits : std::vector<float>();
}

// The largest magnitude in the list, used to make differences independent of how large the scores
// are.
float scale_of(const std::vector<float>& v) {
    float m = 0;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Largest difference relative to the scale of the expected scores.
double relative_gap(const std::vector<float>& got, const std::vector<float>& want) {
    // Lists of different length get infinity, so no tolerance can accept them.
    if (got.size() != want.size()) return std::numeric_limits<double>::infinity();
    double gap = 0;
    // The subtraction is done in double, so it adds no float rounding of its own. For example, {1,
    // 2} against {1, 4} has a largest difference of 2 and a scale of 4, which gives 0.5.
    for (std::size_t i = 0; i < got.size(); ++i) gap = std::max(gap, std::fabs(double(got[i]) - want[i]));
    return gap / scale_of(want);
}

struct GoldenCase {
    std::string name;
    VoiceModelConfig config;
    std::vector<std::uint32_t> ids;
    std::vector<float> logits;
};

// Input and reference scores lie in two files and are paired by position; the name check catches
// files that have drifted apart. If either file cannot be parsed, the failure is recorded and the
// list is empty.
std::vector<GoldenCase> golden_cases() {
    auto input = parse_json(testing::read_file(kGolden / "golden_input.json"));
    auto output = parse_json(testing::read_file(kGolden / "golden_logits.json"));
    EXPECT_TRUE(input && output);
    std::vector<GoldenCase> cases;
    if (!input || !output) return cases;
    const auto& in_cases = input->find("cases")->as_array();
    const auto& out_cases = output->find("cases")->as_array();
    // The reference scores belong to the weights of one seed, so with another seed in load_tiny()
    // no comparison would mean anything.
    EXPECT_EQ(input->find("seed")->as_uint(), testing::kTinySeed);
    for (std::size_t i = 0; i < in_cases.size(); ++i) {
        GoldenCase c;
        c.name = in_cases[i].find("name")->as_string();
        // The config is turned back into text because the reader takes text; the golden cases thus
        // pass through the same reader as a config given as JSON text.
        auto config = read_voice_model_config(to_json_text(*in_cases[i].find("config")));
        EXPECT_TRUE(config);
        c.config = *config;
        for (const auto& id : in_cases[i].find("ids")->as_array()) c.ids.push_back(static_cast<std::uint32_t>(id.as_uint()));
        EXPECT_EQ(out_cases[i].find("name")->as_string(), c.name);
        for (const auto& v : out_cases[i].find("logits")->as_array()) c.logits.push_back(static_cast<float>(v.as_number()));
        cases.push_back(std::move(c));
    }
    return cases;
}

class KernelSets : public ::testing::TestWithParam<voice::KernelSet> {
protected:
    void SetUp() override {
        const auto wanted = GetParam();
        // select_kernel_set() returns the set it really chose. Without this comparison a processor
        // lacking AVX2 would run the other kernels under the wrong name and pass.
        if (voice::select_kernel_set(wanted) != wanted) GTEST_SKIP() << "the processor lacks this kernel set";
    }
    // The choice outlives the fixture, so it is put back for the tests that follow; where AVX2 is
    // missing, the request falls back as it does in SetUp().
    void TearDown() override { voice::select_kernel_set(voice::KernelSet::Avx2); }
};

INSTANTIATE_TEST_SUITE_P(Voice, KernelSets, ::testing::Values(voice::KernelSet::Portable, voice::KernelSet::Avx2),
                         [](const auto& info) { return info.param == voice::KernelSet::Avx2 ? "avx2" : "portable"; });

// Each golden case runs whole (the batched path) and token by token (the
// single-token path), in every stored width and with one and three threads.
TEST_P(KernelSets, MatchesTheReferenceScores) {
    TempDir dir;
    for (const auto& c : golden_cases()) {
        for (DType dtype : {DType::F32, DType::F16, DType::BF16}) {
            auto model = load_tiny(dir, c.config, dtype);
            ASSERT_TRUE(model);
            // The model is loaded once for each width and reused for both thread counts, so each
            // case is run 12 times: three widths, two thread counts, two paths.
            for (std::size_t threads : {1, 3}) {
                SCOPED_TRACE(c.name + " dtype " + std::to_string(int(dtype)) + " threads " + std::to_string(threads));
                model->set_threads(threads);
                model->clear_cache();
                EXPECT_LT(relative_gap(run(*model, c.ids), c.logits), 1e-4);
                model->clear_cache();
                std::vector<float> stepwise;
                // Each step overwrites the scores, so only those after the last id are compared.
                // They must match the whole run, which also gives the scores for its last
                // position.
                for (std::size_t i = 0; i < c.ids.size(); ++i) stepwise = run(*model, {c.ids[i]}, i);
                EXPECT_LT(relative_gap(stepwise, c.logits), 1e-4);
            }
        }
    }
}

TEST(VoiceEngine, CachePathAppendAndClearAgreeWithTheFullPass) {
    TempDir dir;
    auto model = load_tiny(dir, testing::tiny_config(false), DType::BF16);
    ASSERT_TRUE(model);
    // 13 ids, so the prefix below has 12 and the last id goes in at offset 12.
    const std::vector<std::uint32_t> ids = {290, 115, 121, 115, 116, 101, 109, 10, 84, 117, 32, 101, 115};
    const auto full = run(*model, ids);
    EXPECT_EQ(model->cached_positions(), ids.size());

    // n-1 ids, then the last one at offset n-1.
    model->clear_cache();
    const std::vector<std::uint32_t> head(ids.begin(), ids.end() - 1);
    const auto prefix = run(*model, head);
    // Close but not equal is asked here, because the batched and the single-token path may round
    // differently. The comparisons further down repeat the same path and therefore ask for
    // equality.
    EXPECT_LT(relative_gap(run(*model, {ids.back()}, ids.size() - 1), full), 1e-5);

    // Appending more positions leaves the earlier ones as they were: running
    // the prefix again from scratch gives the same scores.
    run(*model, {7, 8}, ids.size());
    model->clear_cache();
    EXPECT_EQ(run(*model, head), prefix);

    // Clearing and repeating is exact, in both paths.
    model->clear_cache();
    EXPECT_EQ(run(*model, ids), full);
    model->clear_cache();
    run(*model, head);
    // Made by prefix and single step, so it is compared with a second run of that same path and
    // not with the full pass.
    const auto once = run(*model, {ids.back()}, ids.size() - 1);
    model->clear_cache();
    run(*model, head);
    EXPECT_EQ(run(*model, {ids.back()}, ids.size() - 1), once);
}

TEST(VoiceEngine, StoredWidthDoesNotChangeTheScores) {
    TempDir dir;
    // Both forms of the config are run, since a tied and an untied model need not load the same
    // set of tensors.
    for (bool tied : {true, false}) {
        const auto config = testing::tiny_config(tied);
        const std::vector<std::uint32_t> ids = {1, 2, 3, 250, 300, 319};
        std::vector<std::vector<float>> results;
        for (DType dtype : {DType::F32, DType::F16, DType::BF16}) {
            auto model = load_tiny(dir, config, dtype);
            ASSERT_TRUE(model);
            results.push_back(run(*model, ids));
        }
        // Index 0 is F32, the reference for the two 16-bit widths at 1 and 2. BF16 keeps only 8
        // significant bits, so a gap below 1e-6 could hardly be reached if the fixture's weights
        // lost anything when stored.
        EXPECT_LT(relative_gap(results[1], results[0]), 1e-6);
        EXPECT_LT(relative_gap(results[2], results[0]), 1e-6);
    }
}

TEST(VoiceEngine, RefusesBadInputsAndKeepsTheCache) {
    TempDir dir;
    auto config = testing::tiny_config();
    // Small enough that the position limit can be reached with a handful of ids.
    config.max_position_embeddings = 6;
    auto model = load_tiny(dir, config, DType::F32);
    ASSERT_TRUE(model);
    struct Case {
        std::vector<std::uint32_t> ids;
        std::size_t offset;
        std::string error;
    };
    // Fills positions 0 and 1, so 2 is the one offset that fits in the cases below.
    run(*model, {1, 2});
    // Apart from the two wrong offsets, one behind and one ahead, the cases use the right offset
    // 2, so that only the named fault can be the cause. Five ids from there would take positions 2
    // to 6, and 6 is the first beyond the limit. In the last case a good id stands before the bad
    // one, which shows that no part of a refused call enters the cache.
    const Case cases[] = {
        {{}, 2, "no token ids to run"},
        {{3}, 0, "position offset 0 does not follow the 2 cached positions"},
        {{3}, 3, "position offset 3 does not follow the 2 cached positions"},
        {{3, 4, 5, 6, 7}, 2, "position 6 is beyond the model's 6 positions"},
        {{3, 320}, 2, "token id 320 is outside the vocabulary of 320 tokens"},
    };
    for (const auto& c : cases) {
        auto r = model->forward(c.ids, c.offset);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(model->cached_positions(), 2u);
    }
    // The cache is still usable after five refusals, and a run that fills it to the last position
    // is accepted.
    EXPECT_TRUE(model->forward(std::vector<std::uint32_t>{3, 4, 5, 6}, 2));  // positions 2..5 fit
}

TEST(VoiceEngine, ArgmaxTakesTheLowestOfEqualFiniteScores) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> scores;
        std::int64_t want;  // -1: an error
    };
    // NaN and both infinities are passed over, and of equal scores the first wins: 2.0 stands at 1
    // and 2, and 1 is returned. The second case has a negative score as its only finite one, so a
    // search that starts from 0 would miss it. With nothing finite, or nothing at all, the result
    // is an error and not index 0.
    const Case cases[] = {
        {{0.5f, 2.0f, 2.0f, -1.0f}, 1},
        {{nan, -3.0f, nan}, 1},
        {{inf, 1.0f, -inf}, 1},
        {{-5.0f}, 0},
        {{nan, inf, -inf}, -1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        auto r = voice::argmax_token(c.scores);
        if (c.want < 0) {
            EXPECT_FALSE(r);
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, c.want);
        }
    }
}

}  // namespace
}  // namespace engine_test
}  // namespace ferrovanta
