// Loading a model folder into the VoiceState: what fills the slots, and every
// way a folder from a user's archive can be wrong, each leaving the state empty.

#include <gtest/gtest.h>

#include <cstring>

#include "support/files.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "voice/load_voice_model.h"
#include "voice/voice_fixture.h"

namespace ferrovanta::load_voice_model_test {
namespace {

using testing::TempDir;
using testing::write_file;

// Loads folders holding a tiny model, either sound or with something spoiled, and pins down the
// result. A good folder must fill the slots and give a working model; a bad one must give an exact
// error text and leave the state as empty as before. The tables of bad cases start from a sound
// folder and overwrite a single file, so the error can be traced to that file. Config variants
// come from a one-place text edit of the tiny configuration, weight variants from a hand-built
// header or an edit of the tiny model's own.
bool state_empty(VoiceState& s) {
    return !s.model.lock() && !s.tokenizer.lock() && !s.config.lock() && !s.loaded.load();
}

// Replaces the first occurrence, so editing "{" touches just the opening brace of the object. A
// `from` that is not there fails the test, so a change in the fixture's spelling cannot quietly
// turn a bad case into a sound configuration. The check is an EXPECT because a fatal ASSERT cannot
// be used in a function that returns a value.
std::string config_with(const std::string& from, const std::string& to) {
    std::string s = voice_fixture::config_json(testing::tiny_config());
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Replacing at npos would throw out_of_range and hide the failure reported above.
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(LoadVoiceModel, FillsTheThreeSlotsAndTheModelAnswers) {
    TempDir dir;
    testing::write_tiny_model(dir.path(), testing::tiny_config(false), voice::DType::BF16);
    VoiceState state;
    ASSERT_TRUE(state_empty(state));
    auto r = load_voice_model(state, dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(state.loaded.load());
    EXPECT_EQ(*state.config.lock(), testing::tiny_config(false));
    EXPECT_EQ(state.device, VoiceDevice::Cpu);

    // The model owns its weights: replacing and truncating the file, then
    // removing the folder, changes nothing for the loaded model.
    std::vector<float> before;
    {
        // Both guards end with this inner scope, before the same slots are locked again further
        // down.
        auto model = state.model.lock();
        auto tok = state.tokenizer.lock();
        auto ids = tok->encode("<|im_start|>user\nstop the train<|im_end|>");
        ASSERT_TRUE(ids);
        before = *model->forward(*ids, 0);
        // The second forward also starts at position 0, so it must find the cache as empty as the
        // first one did.
        model->clear_cache();
    }
    // The file is truncated before it is removed because removal alone proves little: on Linux a
    // mapped file stays readable after its name is gone, while one cut to nothing does not.
    write_file(dir / "model.safetensors", "");
    std::filesystem::remove_all(dir.path());
    auto model = state.model.lock();
    auto tok = state.tokenizer.lock();
    // Compared for exact equality, with no tolerance: the same weights and the same tokens have to
    // give the same floats.
    EXPECT_EQ(*model->forward(*tok->encode("<|im_start|>user\nstop the train<|im_end|>"), 0), before);
}

TEST(LoadVoiceModel, ReadsTheConfigurationAsWritten) {
    struct Case {
        const char* name;
        std::string config;
        std::string error;           // empty: loads
        std::uint64_t window = 0;    // when it loads
    };
    // The fragment that the window cases edit. The case that drops it takes the comma along, since
    // two commas in a row would make the text invalid JSON and test something else.
    const std::string window = "\"sliding_window\": 0";
    // A missing, a null and a zero window all load as 0. The column in the "not JSON" case is the
    // length of the text: a brace, twelve characters of quoted key, a colon and a space make 15.
    const Case cases[] = {
        {"no window", config_with(window + ",", ""), "", 0},
        {"null window", config_with(window, "\"sliding_window\": null"), "", 0},
        {"a window", config_with(window, "\"sliding_window\": 4096"), "", 4096},
        {"extra keys", config_with("{", "{\"torch_dtype\": \"bfloat16\", \"model_type\": \"qwen2\","), "", 0},
        {"a key twice: the last counts", config_with(window, "\"sliding_window\": 7, \"sliding_window\": 9"), "", 9},
        {"no rope_theta", config_with("\"rope_theta\": 10000.0,", ""), "missing field `rope_theta`"},
        {"an array", "[1, 2]", "invalid type: sequence, expected struct VoiceModelConfig"},
        {"null", "null", "invalid type: null, expected struct VoiceModelConfig"},
        {"not JSON", "{\"vocab_size\": ", "EOF while parsing a value at line 1 column 15"},
        {"a negative count", config_with("\"hidden_size\": 32", "\"hidden_size\": -32"),
         "invalid value: integer `-32`, expected u64"},
        {"a text for a flag", config_with("\"use_sliding_window\": false", "\"use_sliding_window\": \"no\""),
         "invalid type: string \"no\", expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::write_tiny_model(dir.path(), testing::tiny_config());
        write_file(dir / "config.json", c.config);
        VoiceState state;
        auto r = load_voice_model(state, dir.path());
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            // Only the window is compared: it is the one value these cases vary among the
            // configurations that load.
            EXPECT_EQ(state.config.lock()->sliding_window, c.window);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
            EXPECT_TRUE(state_empty(state));
        }
    }
}

TEST(LoadVoiceModel, RefusesConfigurationsAModelCannotBeBuiltFrom) {
    struct Case {
        std::string from, to, error;
    };
    // The tiny model has 4 heads, as its size of 32 and head size of 8 show. So 3 key-value heads
    // do not divide 4, a hidden size of 30 is no multiple of 4, and 36 / 4 = 9 is an odd head
    // size. Turning the sliding window on is refused because the window itself stays 0. The
    // largest vocabulary, 2^64 - 1, still fits a u64, so it passes the parser and is stopped by
    // the later range check.
    const Case cases[] = {
        {"\"num_hidden_layers\": 2", "\"num_hidden_layers\": 0", "model configuration: num_hidden_layers must be at least 1"},
        {"\"vocab_size\": 320", "\"vocab_size\": 0", "model configuration: vocab_size must be at least 1"},
        {"\"num_key_value_heads\": 2", "\"num_key_value_heads\": 3",
         "model configuration: num_attention_heads must be a multiple of num_key_value_heads"},
        {"\"hidden_size\": 32", "\"hidden_size\": 30",
         "model configuration: hidden_size must be a multiple of num_attention_heads"},
        {"\"hidden_size\": 32", "\"hidden_size\": 36",
         "model configuration: the head size (hidden_size / num_attention_heads) must be even"},
        {"\"rope_theta\": 10000.0", "\"rope_theta\": 0", "model configuration: rope_theta must be a finite number above 0"},
        {"\"rope_theta\": 10000.0", "\"rope_theta\": -5", "model configuration: rope_theta must be a finite number above 0"},
        {"\"rms_norm_eps\": 9.9999999999999995e-07", "\"rms_norm_eps\": -1",
         "model configuration: rms_norm_eps must be a finite number of at least 0"},
        {"\"hidden_act\": \"silu\"", "\"hidden_act\": \"gelu\"",
         "model configuration: unsupported activation `gelu` (only `silu` is supported)"},
        {"\"use_sliding_window\": false", "\"use_sliding_window\": true",
         "model configuration: sliding_window must be at least 1 when use_sliding_window is set"},
        {"\"vocab_size\": 320", "\"vocab_size\": 18446744073709551615",
         "model configuration: vocab_size is larger than 32-bit token ids allow"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testing::write_tiny_model(dir.path(), testing::tiny_config());
        write_file(dir / "config.json", config_with(c.from, c.to));
        VoiceState state;
        auto r = load_voice_model(state, dir.path());
        ASSERT_FALSE(r) << c.to;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(state_empty(state));
    }
}

// One state goes through all the attempts. Each step repairs the file that failed last and breaks
// the next one in reading order: tokenizer, configuration, weights. A refusal that left something
// behind would show up in a later step or in the final load.
TEST(LoadVoiceModel, MissingFilesFailInOrderAndAFixedFolderLoadsLater) {
    TempDir dir;
    testing::write_tiny_model(dir.path(), testing::tiny_config());
    std::filesystem::remove(dir / "tokenizer.json");
    // Spoiled on purpose while the tokenizer is missing: if the configuration were read first, a
    // JSON error would appear instead of the missing file.
    write_file(dir / "config.json", "not even JSON");
    VoiceState state;
    // The tokenizer is read first: its absence is reported, not the config.
    auto r = load_voice_model(state, dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::strerror(ENOENT));

    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, which would have to
    // lie between 0x80 and 0xBF. The text is refused for its encoding before its JSON matters.
    write_file(dir / "tokenizer.json", "{\"model\": \"\xC3\x28\"}");
    r = load_voice_model(state, dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");

    write_file(dir / "tokenizer.json", testing::tiny_tokenizer_json());
    // With the tokenizer sound again, the same ENOENT text now comes from the configuration.
    std::filesystem::remove(dir / "config.json");
    r = load_voice_model(state, dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::strerror(ENOENT));

    write_file(dir / "config.json", voice_fixture::config_json(testing::tiny_config()));
    std::filesystem::remove(dir / "model.safetensors");
    r = load_voice_model(state, dir.path());
    ASSERT_FALSE(r);
    // The weights error carries the path, unlike the bare system text for the other two files.
    EXPECT_EQ(r.error(), "cannot open " + (dir / "model.safetensors").string() + ": " + std::strerror(ENOENT));
    EXPECT_TRUE(state_empty(state));

    testing::write_tiny_model(dir.path(), testing::tiny_config());
    r = load_voice_model(state, dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(state.loaded.load());
}

// Sizes of the configuration are checked against the weights before any is
// used: a size the file does not back costs no memory and no time.
TEST(LoadVoiceModel, SizesTheWeightsDoNotBackAreRefusedBeforeAnythingIsSized) {
    struct Case {
        std::string from, to, error;
    };
    // Each size passes the configuration checks and is refused against the shapes in the file. A
    // hidden size of 2^28 would need 320 GiB for the embedding alone at four bytes a value. With
    // 2^40 layers the search has to stop at layer 2, the first one the file lacks. Four key-value
    // heads of size 8 need 32 rows, where the file has the 16 of two heads.
    const Case cases[] = {
        {"\"hidden_size\": 32", "\"hidden_size\": 268435456",
         "model weights: tensor `model.embed_tokens.weight` has shape [320, 32] where the model needs [320, 268435456]"},
        {"\"vocab_size\": 320", "\"vocab_size\": 4294967295",
         "model weights: tensor `model.embed_tokens.weight` has shape [320, 32] where the model needs [4294967295, 32]"},
        {"\"intermediate_size\": 48", "\"intermediate_size\": 1073741824",
         "model weights: tensor `model.layers.0.mlp.gate_proj.weight` has shape [48, 32] where the model needs "
         "[1073741824, 32]"},
        {"\"num_hidden_layers\": 2", "\"num_hidden_layers\": 1099511627776",
         "model weights: missing tensor `model.layers.2.input_layernorm.weight`"},
        {"\"num_key_value_heads\": 2", "\"num_key_value_heads\": 4",
         "model weights: tensor `model.layers.0.self_attn.k_proj.weight` has shape [16, 32] where the model needs [32, 32]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        TempDir dir;
        testing::write_tiny_model(dir.path(), testing::tiny_config());
        write_file(dir / "config.json", config_with(c.from, c.to));
        VoiceState state;
        // The peak is a high-water mark for the whole process, so without a reset an earlier
        // test's larger peak could hide what this load costs. The skip leaves the whole test, not
        // just this case.
        if (!testing::reset_peak_memory()) GTEST_SKIP() << "the peak memory cannot be reset here";
        // Taken after the folder is written, so building the fixture does not count against the
        // load. A high-water mark does not fall by itself, so the unsigned subtraction below
        // cannot wrap.
        const std::size_t before = testing::peak_memory_bytes().value();
        auto r = load_voice_model(state, dir.path());
        const std::size_t peak = testing::peak_memory_bytes().value();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(state_empty(state));
        // 32u << 20 is 33,554,432 bytes: room for ordinary loading work, but far below what any of
        // the claimed sizes would take.
        EXPECT_LT(peak - before, 32u << 20) << "the refusal cost " << (peak - before) << " bytes";
    }
}

// The files read whole are refused past their caps, and as soon as the cap
// is passed: a file that never ends is no exception.
TEST(LoadVoiceModel, TheFilesReadWholeHaveCaps) {
    TempDir dir;
    testing::write_tiny_model(dir.path(), testing::tiny_config());
    VoiceState state;
    // The ASSERT returns from the lambda alone, so after a failure here the later steps of the
    // test still run.
    const auto refused = [&](const std::string& error) {
        auto r = load_voice_model(state, dir.path());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), error);
        EXPECT_TRUE(state_empty(state));
    };
    const std::string tokenizer = testing::read_file(dir / "tokenizer.json");
    // Growing the file fills it with zero bytes, one past the cap. The error must name the size,
    // so the cap has to be checked before the contents are parsed.
    std::filesystem::resize_file(dir / "tokenizer.json", kMaxTokenizerFileBytes + 1);
    refused("tokenizer.json is larger than 32 MiB");
    std::filesystem::remove(dir / "tokenizer.json");
    // The device has no end and no useful file size, so a check of the size alone would not stop
    // the read: the bytes have to be counted as they arrive.
    std::filesystem::create_symlink("/dev/zero", dir / "tokenizer.json");
    refused("tokenizer.json is larger than 32 MiB");
    // The link goes first, so that the next write makes a regular file instead of going through it
    // to the device.
    std::filesystem::remove(dir / "tokenizer.json");
    write_file(dir / "tokenizer.json", tokenizer);
    write_file(dir / "config.json", std::string(kMaxConfigFileBytes + 1, ' '));
    refused("config.json is larger than 1 MiB");
    // At the caps they are read, and a sound model loads.
    write_file(dir / "tokenizer.json", tokenizer + std::string(kMaxTokenizerFileBytes - tokenizer.size(), ' '));
    // Both files are padded with spaces to exactly their caps. JSON allows whitespace after the
    // value, so the contents mean the same, and the load shows that the caps are inclusive.
    const std::string config = voice_fixture::config_json(testing::tiny_config());
    write_file(dir / "config.json", config + std::string(kMaxConfigFileBytes - config.size(), ' '));
    auto r = load_voice_model(state, dir.path());
    EXPECT_TRUE(r) << r.error();
}

// A safetensors file from a header text and a data part of `data` bytes.
std::string safetensors(const std::string& header, std::size_t data = 0, std::uint64_t declared = 0) {
    std::string s(8, '\0');
    // Zero stands for the header's real length. Any other value is written as it is, which lets a
    // case claim a length that its header does not have.
    const std::uint64_t n = declared ? declared : header.size();
    // The length is stored as eight bytes, lowest first: 300 becomes 0x2C, 0x01 and six zeros.
    for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
    return s + header + std::string(data, '\0');
}

// The tiny model's file with one tensor's header entry replaced.
std::string tiny_weights_with(const std::string& from, const std::string& to) {
    TempDir dir;
    voice_fixture::write_weights(dir / "w", voice_fixture::qwen2_tensors(testing::tiny_config()), voice::DType::F32,
                                 testing::kTinySeed);
    std::string file = testing::read_file(dir / "w");
    std::uint64_t n = 0;
    // Reads the length back from the highest byte, at index 7, down to the lowest. The cast to
    // unsigned char keeps bytes of 0x80 and above from being sign-extended into the sum.
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(file[static_cast<std::size_t>(i)]);
    std::string header = file.substr(8, n);
    const auto at = header.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) header.replace(at, from.size(), to);
    // The length is written anew because an edit may change it: "weigh" for "weight" makes the
    // header one byte shorter. The data can follow unchanged, since safetensors offsets count from
    // the start of the data and not of the file.
    return safetensors(header) + file.substr(8 + n);
}

TEST(LoadVoiceModel, RefusesMalformedWeightFiles) {
    // Stops after the shape, so an edit keeps the entry's data offsets. The replacements need the
    // same number of bytes, 16 * 64 = 32 * 32 values of four bytes each, and so pass the header's
    // size check and fail where the model asks for the tensor.
    const std::string q = "\"model.layers.0.self_attn.q_proj.weight\":{\"dtype\":\"F32\",\"shape\":[32,32]";
    struct Case {
        const char* name;
        std::string file;
        std::string error;
    };
    // Each entry is built to reach its own check. The header over 100 MiB also runs past its tiny
    // file, so its error shows that the cap is tested first. The offsets [0,8] match two F32
    // values, but just 4 bytes of data follow. Three F16 values need 6 bytes, not 8. 2^32 * 2^32
    // overflows the element count, while 2^62 fits and overflows once multiplied by the 8 bytes of
    // an F64.
    const Case cases[] = {
        {"empty", "", "safetensors file is too short for its header length"},
        {"header past the end", safetensors("{}", 0, 3), "safetensors header runs past the end of the file"},
        {"header over 100 MiB", safetensors("{}", 0, (100ull << 20) + 1), "safetensors header is larger than 100 MiB"},
        {"header not JSON", safetensors("{\"a\":"), "safetensors header: EOF while parsing a value at line 1 column 5"},
        {"header not an object", safetensors("[]"), "safetensors header is not a JSON object"},
        {"unknown dtype", safetensors(R"({"x":{"dtype":"F12","shape":[1],"data_offsets":[0,2]}})", 2),
         "safetensors header: tensor `x` has an unknown dtype `F12`"},
        {"offsets outside the data", safetensors(R"({"x":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})", 4),
         "safetensors header: tensor `x` lies outside the data"},
        {"offsets backwards", safetensors(R"({"x":{"dtype":"F32","shape":[0],"data_offsets":[4,0]}})", 4),
         "safetensors header: tensor `x` lies outside the data"},
        {"size against shape", safetensors(R"({"x":{"dtype":"F16","shape":[3],"data_offsets":[0,8]}})", 8),
         "safetensors header: tensor `x` has 8 bytes of data where its shape needs 6"},
        {"shape overflows",
         safetensors(R"({"x":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,0]}})"),
         "safetensors header: tensor `x` is too large"},
        {"bytes overflow", safetensors(R"({"x":{"dtype":"F64","shape":[4611686018427387904],"data_offsets":[0,0]}})"),
         "safetensors header: tensor `x` is too large"},
        {"negative dimension", safetensors(R"({"x":{"dtype":"F32","shape":[-1],"data_offsets":[0,0]}})"),
         "safetensors header: tensor `x` has an invalid shape"},
        {"missing tensor", tiny_weights_with("\"model.norm.weight\"", "\"model.norm.weigh\""),
         "model weights: missing tensor `model.norm.weight`"},
        {"misshapen tensor", tiny_weights_with(q, "\"model.layers.0.self_attn.q_proj.weight\":{\"dtype\":\"F32\",\"shape\":[16,64]"),
         "model weights: tensor `model.layers.0.self_attn.q_proj.weight` has shape [16, 64] where the model needs [32, 32]"},
        {"unsupported dtype", tiny_weights_with(q, "\"model.layers.0.self_attn.q_proj.weight\":{\"dtype\":\"I32\",\"shape\":[32,32]"),
         "model weights: tensor `model.layers.0.self_attn.q_proj.weight` has dtype I32; only F32, F16 and BF16 are supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::write_tiny_model(dir.path(), testing::tiny_config());
        write_file(dir / "model.safetensors", c.file);
        VoiceState state;
        auto r = load_voice_model(state, dir.path());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        // The tokenizer and configuration in the folder were sound, yet neither may remain in its
        // slot when the weights fail.
        EXPECT_TRUE(state_empty(state));
    }
}

}  // namespace
}  // namespace ferrovanta::load_voice_model_test
