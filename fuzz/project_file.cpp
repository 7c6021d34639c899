// The project-file reader and the snapshot reader on arbitrary bytes: a
// hostile file gives an error, never a crash. Whatever the file route accepts
// is written again, to drive the writers over odd but valid records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "project/project.h"
#include "project/project_file.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto from_file = read_project_text(text, "fuzz.fvx");
    if (from_file) {
        std::string out;
        (void)write_project_json_pretty(*from_file, out);
    }
    auto from_snapshot = read_project_str(text);
    if (from_snapshot) {
        std::string out;
        (void)write_project_json_compact(*from_snapshot, out);
    }
    return 0;
}
