/*
 * Loads a Qwen2 transformer's weights from safetensors data and runs it over token ids, giving the
 * scores for the next token. Loading goes from the configuration check through the header to the
 * builder, which verifies the tensors and then copies them, so the file is not needed afterwards.
 * A forward pass appends each layer's keys and values to that layer's cache, so a later call
 * passes only the new ids, at the offset where the last one ended. Caches, thread pool and
 * widening buffer belong to the model and are used without a lock, so calls on one model must not
 * overlap.
 */
#include "voice/qwen2_model.h"

#include <cblas.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "voice/compute_pool.h"
#include "voice/kernels.h"

namespace ferrovanta::voice {

namespace {

// Up to this many positions a projection runs as matrix-vector products on
// the stored weights; longer inputs widen each matrix once and use GEMM.
constexpr std::size_t kSmallBatch = 4;

// Formats a shape for error messages: {2, 3} gives "[2, 3]" and an empty shape gives "[]".
std::string shape_text(std::span<const std::uint64_t> shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(shape[i]);
    }
    return s + "]";
}

// Finds tensors by name and copies them out of the file's bytes. It refers to the header and the
// bytes without owning them, so both must outlive the reader; the matrices and vectors it returns
// are independent copies.
class WeightReader {
public:
    WeightReader(const SafetensorsHeader& header, std::span<const unsigned char> file) : header_(header), file_(file) {}

    // Succeeds only when the name, a supported dtype and the exact shape all match. The pointer
    // returned leads into the header and is valid only as long as the header is.
    Result<const TensorInfo*> find(const std::string& name, std::initializer_list<std::uint64_t> shape) const {
        const TensorInfo* t = header_.find(name);
        if (!t) return Err("model weights: missing tensor `" + name + "`");
        if (t->dtype == DType::Other)
            return Err("model weights: tensor `" + name + "` has dtype " + t->dtype_name +
                       "; only F32, F16 and BF16 are supported");
        const std::vector<std::uint64_t> want(shape);
        if (t->shape != want)
            return Err("model weights: tensor `" + name + "` has shape " + shape_text(t->shape) +
                       " where the model needs " + shape_text(want));
        return t;
    }

    // Tensor offsets count from the start of the data section, hence the added data_offset.
    // subspan does not check its range, so the offsets must already lie within the file.
    std::span<const unsigned char> bytes(const TensorInfo& t) const {
        return file_.subspan(static_cast<std::size_t>(header_.data_offset + t.begin),
                             static_cast<std::size_t>(t.end - t.begin));
    }

    // Lets the kernel drop pages already copied, so the mapping and the
    // copy are not both resident at the peak of loading.
    void release(const TensorInfo& t) const {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        auto begin = reinterpret_cast<std::uintptr_t>(bytes(t).data());
        auto end = begin + (t.end - t.begin);
        // The start is rounded up and the end down, so only pages wholly inside the tensor are
        // dropped and those shared with a neighbour stay. With 4096-byte pages, bytes 5000 to
        // 20000 release 8192 to 16384; a tensor that fills no whole page releases nothing.
        begin = (begin + page - 1) / page * page;
        end = end / page * page;
        if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }

    // Keeps the weights in their stored dtype, so F16 and BF16 matrices take half the memory of
    // floats; the products widen them as needed.
    Result<WeightMatrix> matrix(const std::string& name, std::uint64_t rows, std::uint64_t cols) const {
        auto t = find(name, {rows, cols});
        if (!t) return Err(std::move(t).error());
        WeightMatrix m;
        m.dtype = (*t)->dtype;
        m.rows = static_cast<std::size_t>(rows);
        m.cols = static_cast<std::size_t>(cols);
        const auto src = bytes(**t);
        // new[] without an initialiser leaves the buffer unset, which saves zeroing a large block
        // that the copy fills at once.
        m.data.reset(new unsigned char[std::max<std::size_t>(src.size(), 1)]);
        std::memcpy(m.data.get(), src.data(), src.size());
        if (mapped_) release(**t);
        return m;
    }

    // Norm weights and biases are widened to float right away: they are small, and the arithmetic
    // then needs no dtype cases.
    Result<std::vector<float>> vector(const std::string& name, std::uint64_t n) const {
        auto t = find(name, {n});
        if (!t) return Err(std::move(t).error());
        std::vector<float> v(static_cast<std::size_t>(n));
        widen_row((*t)->dtype, bytes(**t).data(), v.data(), v.size());
        return v;
    }

    // Set only when the bytes are a file mapping, whose dropped pages can be read again from the
    // file. Dropping pages of a caller's ordinary memory would lose their contents.
    bool mapped_ = false;

private:
    const SafetensorsHeader& header_;
    std::span<const unsigned char> file_;
};

// Moves a successful result into target, or returns its error from the enclosing function. The
// do/while makes it a single statement, so it can follow an if without braces.
#define FV_TRY_ASSIGN(target, expr)                         \
    do {                                                    \
        auto fv_r_ = (expr);                                \
        if (!fv_r_) return Err(std::move(fv_r_).error());   \
        target = std::move(*fv_r_);                         \
    } while (0)

// OpenBLAS, opened the first time a batched product runs; without it every
// product runs on our own kernels.
struct Blas {
    // Both pointers are set or both are null, so testing sgemm is enough before calling either.
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&openblas_set_num_threads) set_num_threads = nullptr;
};

const Blas& blas() {
    // A function-local static is initialised once, even when several threads arrive together. The
    // library is not closed after a successful lookup, because the pointers are used for the rest
    // of the process.
    static const Blas loaded = [] {
        Blas b;
        void* lib = ::dlopen(FERROVANTA_OPENBLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return b;
        auto sgemm = reinterpret_cast<decltype(&cblas_sgemm)>(::dlsym(lib, "cblas_sgemm"));
        auto threads = reinterpret_cast<decltype(&openblas_set_num_threads)>(::dlsym(lib, "openblas_set_num_threads"));
        // A library that has only one of the two functions counts as no library.
        if (sgemm && threads) {
            b.sgemm = sgemm;
            b.set_num_threads = threads;
        }
        return b;
    }();
    return loaded;
}

// OpenBLAS keeps one process-wide thread count; set it only when it changes.
void set_blas_threads(std::size_t threads) {
    static std::atomic<std::size_t> current{0};
    // exchange returns the previous count, so the first call, which finds 0, sets the count and
    // repeats with the same number do nothing. Callers must have seen a non-null sgemm first,
    // since the pointer is called unchecked.
    if (current.exchange(threads) != threads) blas().set_num_threads(static_cast<int>(threads));
}

}  // namespace

// check() and make() list the same tensors and must be changed together. A tensor added to make()
// alone would still be verified by the reader, but only after the earlier weights had been
// allocated and copied.
struct Qwen2ModelBuilder {
    using Layer = Qwen2Model::Layer;

    // Every tensor the model reads, against the shape the configuration
    // gives it, in the order make() reads them. Nothing is sized from the
    // configuration before this passed: a size the file does not back
    // (a hidden_size of 2^31 beside weights of a few kilobytes) is refused
    // here, never allocated.
    static Result<void> check(const VoiceModelConfig& c, const WeightReader& w) {
        // kv is the width of the keys and values of one position. It is smaller than hidden when
        // several query heads share a key/value head: 2 such heads of 64 numbers give 128.
        const std::uint64_t hidden = c.hidden_size, kv = c.num_key_value_heads * c.head_dim();
        auto need = [&](const std::string& name, std::initializer_list<std::uint64_t> shape) -> Result<void> {
            auto t = w.find(name, shape);
            if (!t) return Err(std::move(t).error());
            return {};
        };
        if (auto r = need("model.embed_tokens.weight", {c.vocab_size, hidden}); !r) return r;
        for (std::uint64_t i = 0; i < c.num_hidden_layers; ++i) {
            const std::string p = "model.layers." + std::to_string(i) + ".";
            struct Want {
                const char* name;
                std::uint64_t rows;
                std::uint64_t cols;  // 0: a vector
            };
            const Want layer[] = {
                {"input_layernorm.weight", hidden, 0},
                {"self_attn.q_proj.weight", hidden, hidden},
                {"self_attn.q_proj.bias", hidden, 0},
                {"self_attn.k_proj.weight", kv, hidden},
                {"self_attn.k_proj.bias", kv, 0},
                {"self_attn.v_proj.weight", kv, hidden},
                {"self_attn.v_proj.bias", kv, 0},
                {"self_attn.o_proj.weight", hidden, hidden},
                {"post_attention_layernorm.weight", hidden, 0},
                {"mlp.gate_proj.weight", c.intermediate_size, hidden},
                {"mlp.up_proj.weight", c.intermediate_size, hidden},
                {"mlp.down_proj.weight", hidden, c.intermediate_size},
            };
            for (const Want& t : layer) {
                // A weight matrix has one row per output and one column per input, so k_proj is kv
                // by hidden. Zero columns ask for a one-dimensional shape instead.
                auto r = t.cols ? need(p + t.name, {t.rows, t.cols}) : need(p + t.name, {t.rows});
                if (!r) return r;
            }
        }
        if (auto r = need("model.norm.weight", {hidden}); !r) return r;
        // With tied embeddings the embedding matrix also produces the output scores, so no
        // separate output matrix is required.
        if (!c.tie_word_embeddings)
            if (auto r = need("lm_head.weight", {c.vocab_size, hidden}); !r) return r;
        return {};
    }

    static Result<std::unique_ptr<Qwen2Model>> make(const VoiceModelConfig& c, const SafetensorsHeader&,
                                                    const WeightReader& w) {
        // Must stay ahead of the constructor and the copies, which take their sizes from the
        // configuration.
        if (auto checked = check(c, w); !checked) return Err(std::move(checked).error());
        std::unique_ptr<Qwen2Model> m(new Qwen2Model(c));
        const std::uint64_t hidden = c.hidden_size, kv = c.num_key_value_heads * c.head_dim();
        FV_TRY_ASSIGN(m->embed_, w.matrix("model.embed_tokens.weight", c.vocab_size, hidden));
        for (std::uint64_t i = 0; i < c.num_hidden_layers; ++i) {
            const std::string p = "model.layers." + std::to_string(i) + ".";
            Layer l;
            FV_TRY_ASSIGN(l.input_norm, w.vector(p + "input_layernorm.weight", hidden));
            FV_TRY_ASSIGN(l.q, w.matrix(p + "self_attn.q_proj.weight", hidden, hidden));
            FV_TRY_ASSIGN(l.q_bias, w.vector(p + "self_attn.q_proj.bias", hidden));
            FV_TRY_ASSIGN(l.k, w.matrix(p + "self_attn.k_proj.weight", kv, hidden));
            FV_TRY_ASSIGN(l.k_bias, w.vector(p + "self_attn.k_proj.bias", kv));
            FV_TRY_ASSIGN(l.v, w.matrix(p + "self_attn.v_proj.weight", kv, hidden));
            FV_TRY_ASSIGN(l.v_bias, w.vector(p + "self_attn.v_proj.bias", kv));
            FV_TRY_ASSIGN(l.o, w.matrix(p + "self_attn.o_proj.weight", hidden, hidden));
            FV_TRY_ASSIGN(l.post_norm, w.vector(p + "post_attention_layernorm.weight", hidden));
            FV_TRY_ASSIGN(l.gate, w.matrix(p + "mlp.gate_proj.weight", c.intermediate_size, hidden));
            FV_TRY_ASSIGN(l.up, w.matrix(p + "mlp.up_proj.weight", c.intermediate_size, hidden));
            FV_TRY_ASSIGN(l.down, w.matrix(p + "mlp.down_proj.weight", hidden, c.intermediate_size));
            m->layers_.push_back(std::move(l));
        }
        FV_TRY_ASSIGN(m->final_norm_, w.vector("model.norm.weight", hidden));
        // When the embeddings are tied, lm_head_ stays empty; forward() and bytes_per_token() take
        // its null data as the sign to use embed_.
        if (!c.tie_word_embeddings) FV_TRY_ASSIGN(m->lm_head_, w.matrix("lm_head.weight", c.vocab_size, hidden));
        return m;
    }
};

#undef FV_TRY_ASSIGN

// Prepares sizes, rotation frequencies and the thread pool; the builder fills in the weights. The
// frequencies fall from 1 as i grows: with head_dim_ 4 and rope_theta 10000 they are 1 and 0.01.
Qwen2Model::Qwen2Model(const VoiceModelConfig& config)
    : config_(config),
      hidden_(config.hidden_size),
      heads_(config.num_attention_heads),
      kv_heads_(config.num_key_value_heads),
      head_dim_(config.head_dim()),
      ffn_(config.intermediate_size),
      vocab_(config.vocab_size) {
    inv_freq_.resize(head_dim_ / 2);
    for (std::size_t i = 0; i < inv_freq_.size(); ++i)
        inv_freq_[i] = std::pow(config.rope_theta, -2.0 * static_cast<double>(i) / static_cast<double>(head_dim_));
    // hardware_concurrency() may return 0 when the count is unknown, so at least one thread is
    // asked for. This call also creates the pool that threads() and the products use without a
    // null check.
    set_threads(std::max(1u, std::thread::hardware_concurrency()));
}

Qwen2Model::~Qwen2Model() = default;

// The bytes are needed only during the call, as the weights are copied out of them. They may be
// ordinary memory, so the reader's page release stays off.
Result<std::unique_ptr<Qwen2Model>> Qwen2Model::from_bytes(const VoiceModelConfig& config,
                                                          std::span<const unsigned char> file) {
    auto checked = check_voice_model_config(config);
    if (!checked) return Err(std::move(checked).error());
    auto header = read_safetensors_header(file);
    if (!header) return Err(std::move(header).error());
    WeightReader reader(*header, file);
    return Qwen2ModelBuilder::make(config, *header, reader);
}

// Maps the file instead of reading it into a buffer, so the weights are copied once, straight from
// the mapping into the model.
Result<std::unique_ptr<Qwen2Model>> Qwen2Model::load(const VoiceModelConfig& config,
                                                    const std::filesystem::path& weights_file) {
    auto checked = check_voice_model_config(config);
    if (!checked) return Err(std::move(checked).error());
    const int fd = ::open(weights_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err("cannot open " + weights_file.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close() may change it.
        const int err = errno;
        ::close(fd);
        return Err("cannot read " + weights_file.string() + ": " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Err("cannot read " + weights_file.string() + ": not a regular file");
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file goes through the in-memory path, where the
    // header reader decides on the error.
    if (size == 0) {
        ::close(fd);
        return from_bytes(config, {});
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Read before close() for the same reason as above. The mapping stays valid after the
    // descriptor is closed.
    const int map_err = errno;
    ::close(fd);
    if (map == MAP_FAILED) return Err("cannot map " + weights_file.string() + ": " + std::strerror(map_err));
    ::madvise(map, size, MADV_SEQUENTIAL);
    const std::span<const unsigned char> file(static_cast<const unsigned char*>(map), size);
    // A placeholder that both branches below replace. The header and the reader live in the inner
    // block, so they are gone before the bytes they refer to are unmapped.
    Result<std::unique_ptr<Qwen2Model>> result = Err(std::string());
    {
        auto header = read_safetensors_header(file);
        if (!header) {
            result = Err(std::move(header).error());
        } else {
            WeightReader reader(*header, file);
            reader.mapped_ = true;
            result = Qwen2ModelBuilder::make(config, *header, reader);
        }
    }
    ::munmap(map, size);
    return result;
}

// A count of 0 is raised to 1, and the pool is kept when the count does not change. Otherwise the
// old pool is replaced, so this must not run during a forward pass.
void Qwen2Model::set_threads(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    if (!pool_ || pool_->threads() != threads) pool_ = std::make_unique<ComputePool>(threads);
}

std::size_t Qwen2Model::threads() const { return pool_->threads(); }

// Needed before starting a new text at offset 0. The caches and cached_ must be reset together,
// since attention indexes the caches by position.
void Qwen2Model::clear_cache() {
    for (auto& l : layers_) {
        l.k_cache.clear();
        l.v_cache.clear();
    }
    cached_ = 0;
}

// Adds up the bytes of the matrices multiplied for one token. The embedding lookup reads a single
// row and is not counted, nor are the norms and biases; a tied embedding matrix counts once, as
// the output matrix.
std::size_t Qwen2Model::bytes_per_token() const {
    auto bytes = [](const WeightMatrix& m) { return m.rows * m.cols * dtype_size(m.dtype); };
    std::size_t total = bytes(lm_head_.data ? lm_head_ : embed_);
    for (const auto& l : layers_)
        total += bytes(l.q) + bytes(l.k) + bytes(l.v) + bytes(l.o) + bytes(l.gate) + bytes(l.up) + bytes(l.down);
    return total;
}

// Divides each of the n rows by its root mean square and scales it by the weight. The row {3, 4}
// has a mean square of 12.5 and a root of about 3.54, so with no epsilon it becomes about {0.85,
// 1.13} before the weight. The sum is kept in double to limit rounding over long rows.
void Qwen2Model::rms_norm(const float* x, const std::vector<float>& weight, std::size_t n, float* out) const {
    for (std::size_t t = 0; t < n; ++t) {
        const float* row = x + t * hidden_;
        double sum = 0;
        for (std::size_t i = 0; i < hidden_; ++i) sum += static_cast<double>(row[i]) * row[i];
        const double denom = std::sqrt(sum / static_cast<double>(hidden_) + config_.rms_norm_eps);
        // An all-zero row with no epsilon stays zero instead of becoming NaN.
        const float inv = denom > 0 ? static_cast<float>(1.0 / denom) : 0.0f;
        float* o = out + t * hidden_;
        for (std::size_t i = 0; i < hidden_; ++i) o[i] = row[i] * inv * weight[i];
    }
}

// Encodes position by rotating pairs of numbers in each head, in place. Number i is paired with i
// + half, not with its neighbour, and the weights depend on that layout. Position 0 has angle 0
// and stays unchanged.
void Qwen2Model::rope(float* x, std::size_t n, std::size_t heads, std::size_t offset) const {
    const std::size_t half = head_dim_ / 2;
    std::vector<float> cos_v(half), sin_v(half);
    for (std::size_t t = 0; t < n; ++t) {
        // offset + t is the absolute position, so keys cached by earlier calls remain valid and
        // are not rotated again.
        const double pos = static_cast<double>(offset + t);
        for (std::size_t i = 0; i < half; ++i) {
            const double angle = pos * inv_freq_[i];
            cos_v[i] = static_cast<float>(std::cos(angle));
            sin_v[i] = static_cast<float>(std::sin(angle));
        }
        for (std::size_t h = 0; h < heads; ++h) {
            float* v = x + (t * heads + h) * head_dim_;
            for (std::size_t i = 0; i < half; ++i) {
                // Both old values are read before either is written, as each new value needs both.
                const float a = v[i], b = v[i + half];
                v[i] = a * cos_v[i] - b * sin_v[i];
                v[i + half] = b * cos_v[i] + a * sin_v[i];
            }
        }
    }
}

void Qwen2Model::linear(const WeightMatrix& w, const float* bias, const float* x, std::size_t n, float* y) {
    const std::size_t rows = w.rows, cols = w.cols;
    // A call with 1 to 4 positions multiplies the stored weights directly, as does a call of any
    // length when OpenBLAS is absent. From 5 positions on, the cost of widening the matrix is
    // spread over enough rows.
    if (n <= kSmallBatch || !blas().sgemm) {
        // The work is split by matrix row. Each block writes its own columns r of y, so the blocks
        // need no lock, and a row is used for all n positions while it is at hand.
        pool_->parallel_for(rows, 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) {
                const void* row = w.row(r);
                const float b = bias ? bias[r] : 0.0f;
                for (std::size_t t = 0; t < n; ++t) y[t * rows + r] = dot_row(w.dtype, x + t * cols, row, cols) + b;
            }
        });
        return;
    }
    const float* wf = reinterpret_cast<const float*>(w.data.get());
    if (w.dtype != DType::F32) {
        // The buffer only grows, so it ends up as large as the biggest matrix widened. Its
        // contents serve one product and are overwritten by the next, which is why two products
        // cannot run at once on one model.
        if (widened_.size() < rows * cols) widened_.resize(rows * cols);
        pool_->parallel_for(rows, 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) widen_row(w.dtype, w.row(r), widened_.data() + r * cols, cols);
        });
        wf = widened_.data();
    }
    set_blas_threads(pool_->threads());
    // x is n by cols and w is rows by cols, so transposing w gives y the shape n by rows. The
    // factor 0 for y means its old contents are ignored.
    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(n), static_cast<int>(rows),
                static_cast<int>(cols), 1.0f, x, static_cast<int>(cols), wf, static_cast<int>(cols), 0.0f, y,
                static_cast<int>(rows));
    if (bias)
        for (std::size_t t = 0; t < n; ++t)
            for (std::size_t r = 0; r < rows; ++r) y[t * rows + r] += bias[r];
}

// Applies several matrices to the same input, as linear() would one after another. On the small
// path their rows form one numbered list, so the pool is started once and the work is balanced
// across matrices of different heights.
void Qwen2Model::linear_together(std::span<const LinearPart> parts, const float* x, std::size_t n) {
    if (n > kSmallBatch && blas().sgemm) {
        for (const LinearPart& p : parts) linear(*p.w, p.bias, x, n, p.y);
        return;
    }
    std::size_t total = 0;
    for (const LinearPart& p : parts) total += p.w->rows;
    pool_->parallel_for(total, 16, [&](std::size_t begin, std::size_t end) {
        std::size_t base = 0;
        for (const LinearPart& p : parts) {
            const WeightMatrix& w = *p.w;
            const std::size_t rows = w.rows, cols = w.cols;
            // Cuts the block down to the rows of this part. With parts of 896, 128 and 128 rows,
            // block 880 to 912 covers rows 880 to 895 of the first and 0 to 15 of the second; for
            // the third, lo exceeds hi and the loop does not run.
            const std::size_t lo = std::max(begin, base), hi = std::min(end, base + rows);
            for (std::size_t g = lo; g < hi; ++g) {
                const std::size_t r = g - base;
                const void* row = w.row(r);
                const float b = p.bias ? p.bias[r] : 0.0f;
                for (std::size_t t = 0; t < n; ++t) p.y[t * rows + r] = dot_row(w.dtype, x + t * cols, row, cols) + b;
            }
            base += rows;
        }
    });
}

namespace {

// Softmax over scores in place; masked-out entries are set to 0 by the caller.
void softmax(float* s, std::size_t n) {
    // Subtracting the largest score makes the largest exponent 0, so exp cannot overflow for
    // finite scores and the sum is at least 1. Two scores of 1000 become 0.5 each instead of
    // infinity over infinity.
    float most = -std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < n; ++j) most = std::max(most, s[j]);
    float sum = 0;
    for (std::size_t j = 0; j < n; ++j) {
        s[j] = std::exp(s[j] - most);
        sum += s[j];
    }
    const float inv = 1.0f / sum;
    for (std::size_t j = 0; j < n; ++j) s[j] *= inv;
}

}  // namespace

// For each head, weighs the cached values by how well the query matches the cached keys. The
// caches must already hold the n new positions, because a position also attends to itself. Both
// paths below compute the same thing: one pair of position and head at a time, or whole heads
// through OpenBLAS.
void Qwen2Model::attention(Layer& layer, std::size_t layer_index, const float* q, std::size_t n, std::size_t offset,
                           float* out) {
    // group is the number of query heads that share one key/value head. With 12 heads and 2
    // key/value heads it is 6, so head 7 uses key/value head 1.
    const std::size_t d = head_dim_, kvdim = kv_heads_ * d, group = heads_ / kv_heads_;
    const std::size_t total = offset + n;
    const bool sliding = config_.use_sliding_window && layer_index >= config_.max_window_layers;
    const std::size_t window = static_cast<std::size_t>(config_.sliding_window);
    const float scale = 1.0f / std::sqrt(static_cast<float>(d));
    // The keys position p sees: [first(p), p].
    auto first = [&](std::size_t p) { return sliding && p + 1 > window ? p + 1 - window : 0; };
    const float* keys = layer.k_cache.data();
    const float* values = layer.v_cache.data();

    if (n <= kSmallBatch || !blas().sgemm) {
        pool_->parallel_for(n * heads_, 1, [&](std::size_t begin, std::size_t end) {
            // Each block has its own buffer, as blocks may run at the same time. It is sized for
            // the longest range, from position 0 to the last one.
            std::vector<float> scores(total);
            for (std::size_t task = begin; task < end; ++task) {
                // Tasks count through all heads of one position before the next: with 12 heads,
                // task 14 is head 2 of position 1.
                const std::size_t t = task / heads_, h = task % heads_, kvh = h / group;
                const std::size_t p = offset + t, lo = first(p);
                const float* qh = q + t * hidden_ + h * d;
                // Scores are stored from index 0 whatever lo is, so the softmax covers exactly the
                // visible positions. Later positions of the same call are left out, as a token
                // must not see what follows it.
                for (std::size_t j = lo; j <= p; ++j) scores[j - lo] = dot_f32(qh, keys + j * kvdim + kvh * d, d) * scale;
                softmax(scores.data(), p + 1 - lo);
                float* o = out + t * hidden_ + h * d;
                std::fill(o, o + d, 0.0f);
                for (std::size_t j = lo; j <= p; ++j) axpy_f32(scores[j - lo], values + j * kvdim + kvh * d, o, d);
            }
        });
        return;
    }

    // One n by total score matrix is reused for all heads, so the heads run one after another
    // here.
    std::vector<float> scores(n * total);
    set_blas_threads(pool_->threads());
    for (std::size_t h = 0; h < heads_; ++h) {
        const std::size_t kvh = h / group;
        // Starting at the head's first column and stepping by the full row width lets sgemm read
        // one head in place, without copying it out. The scale is passed as the product's factor.
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(n), static_cast<int>(total),
                    static_cast<int>(d), scale, q + h * d, static_cast<int>(hidden_), keys + kvh * d,
                    static_cast<int>(kvdim), 0.0f, scores.data(), static_cast<int>(total));
        pool_->parallel_for(n, 8, [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                float* s = scores.data() + t * total;
                const std::size_t p = offset + t, lo = first(p);
                // The product also scored positions outside the visible range. The softmax skips
                // them, and they are then set to 0 so that the second product, which runs over all
                // positions, takes nothing from their values.
                softmax(s + lo, p + 1 - lo);
                std::fill(s, s + lo, 0.0f);
                std::fill(s + p + 1, s + total, 0.0f);
            }
        });
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(n), static_cast<int>(d),
                    static_cast<int>(total), 1.0f, scores.data(), static_cast<int>(total), values + kvh * d,
                    static_cast<int>(kvdim), 0.0f, out + h * d, static_cast<int>(hidden_));
    }
}

// Runs the ids at positions offset onwards and returns one score per vocabulary entry for the
// token after the last id. The checks come before the first cache write, so a refused call leaves
// the caches as they were.
Result<std::vector<float>> Qwen2Model::forward(std::span<const std::uint32_t> ids, std::size_t offset) {
    const std::size_t n = ids.size();
    if (n == 0) return Err("no token ids to run");
    // The caches can only be extended at their end; a gap or a repeat would pair keys with the
    // wrong positions.
    if (offset != cached_)
        return Err("position offset " + std::to_string(offset) + " does not follow the " + std::to_string(cached_) +
                   " cached positions");
    // n is compared first so that the subtraction cannot wrap, and offset + n is not formed in the
    // test. With 100 positions and 10 ids, offset 90 is accepted and 91 refused.
    if (n > config_.max_position_embeddings || offset > config_.max_position_embeddings - n)
        return Err("position " + std::to_string(offset + n - 1) + " is beyond the model's " +
                   std::to_string(config_.max_position_embeddings) + " positions");
    // An id is used as a row number in the embedding matrix, so one beyond the vocabulary would
    // read outside it.
    for (std::uint32_t id : ids)
        if (id >= vocab_)
            return Err("token id " + std::to_string(id) + " is outside the vocabulary of " + std::to_string(vocab_) +
                       " tokens");

    const std::size_t kvdim = kv_heads_ * head_dim_;
    std::vector<float> x(n * hidden_), h(n * hidden_), q(n * hidden_), k(n * kvdim), v(n * kvdim);
    std::vector<float> attn(n * hidden_), tmp(n * hidden_), gate(n * ffn_), up(n * ffn_);
    for (std::size_t t = 0; t < n; ++t) widen_row(embed_.dtype, embed_.row(ids[t]), x.data() + t * hidden_, hidden_);

    for (std::size_t li = 0; li < layers_.size(); ++li) {
        Layer& l = layers_[li];
        rms_norm(x.data(), l.input_norm, n, h.data());
        const LinearPart qkv[] = {{&l.q, l.q_bias.data(), q.data()},
                                  {&l.k, l.k_bias.data(), k.data()},
                                  {&l.v, l.v_bias.data(), v.data()}};
        linear_together(qkv, h.data(), n);
        // Queries and keys carry the position; values do not. The keys must be rotated before they
        // are cached, since attention uses the cache as it stands.
        rope(q.data(), n, heads_, offset);
        rope(k.data(), n, kv_heads_, offset);
        l.k_cache.insert(l.k_cache.end(), k.begin(), k.end());
        l.v_cache.insert(l.v_cache.end(), v.begin(), v.end());
        attention(l, li, q.data(), n, offset, attn.data());
        linear(l.o, nullptr, attn.data(), n, tmp.data());
        // The attention result is added to the layer's input rather than replacing it; the
        // feed-forward half below does the same with its own result.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += tmp[i];

        rms_norm(x.data(), l.post_norm, n, h.data());
        const LinearPart gate_up[] = {{&l.gate, nullptr, gate.data()}, {&l.up, nullptr, up.data()}};
        linear_together(gate_up, h.data(), n);
        for (std::size_t i = 0; i < gate.size(); ++i) {
            const float g = gate[i];
            // This is the SiLU function, g times sigmoid(g), multiplied by the up projection. A
            // gate of 0 gives 0, and a large positive gate passes up[i] through scaled by about g.
            gate[i] = g / (1.0f + std::exp(-g)) * up[i];
        }
        linear(l.down, nullptr, gate.data(), n, tmp.data());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += tmp[i];
    }
    // Moved on only after all layers have grown their caches by n positions, so it matches the
    // length of each of them.
    cached_ = offset + n;

    std::vector<float> last(hidden_);
    // Only the last position predicts the next token, so the others are neither normalised nor
    // scored. With a single row, linear() also stays on the small path and does not widen the
    // large output matrix.
    rms_norm(x.data() + (n - 1) * hidden_, final_norm_, 1, last.data());
    std::vector<float> logits(vocab_);
    linear(lm_head_.data ? lm_head_ : embed_, nullptr, last.data(), 1, logits.data());
    return logits;
}

// Picks the highest finite score; on a tie the lowest index wins, because a later score must be
// strictly greater. NaN and infinities are skipped, so {NaN, 2, 5, 5} gives 2.
Result<std::uint32_t> argmax_token(std::span<const float> scores) {
    // An index equal to the size means nothing has been found yet, which also covers an empty
    // input.
    std::size_t best = scores.size();
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (std::isfinite(scores[i]) && (best == scores.size() || scores[i] > scores[best])) best = i;
    if (best == scores.size()) return Err("no finite score to choose a token from");
    if (best > 0xFFFFFFFFull) return Err("token id beyond 32 bits");
    return static_cast<std::uint32_t>(best);
}

}  // namespace ferrovanta::voice
