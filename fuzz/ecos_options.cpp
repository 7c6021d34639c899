// The options of a row on arbitrary tokens (the input cut at each zero byte):
// no crash, and one option for each token when they all read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stations/ecos/ecos_protocol.h"

using namespace ferrovanta::ecos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> tokens(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            tokens.emplace_back();
        } else {
            tokens.back() += static_cast<char>(data[i]);
        }
    }
    const auto options = parse_ecos_options(tokens);
    if (options) {
        if (options->size() != tokens.size()) std::abort();
        for (const EcosOption& o : *options) {
            if (o.name.empty()) std::abort();
        }
    } else if (options.error().empty()) {
        std::abort();
    }
    return 0;
}
