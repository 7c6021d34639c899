// Writes the benchmarks' large layout (5,000 pieces, 200 blocks, 400 sensors,
// 50 trains) as a project file, for the page benchmark to load through
// load_project. Usage: bench_large_layout_file [path], by default
// build/bench/large_layout.fvx under the current folder.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "project/project.h"
#include "support/large_layout.h"

int main(int argc, char** argv) {
    const std::filesystem::path path = argc > 1 ? argv[1] : "build/bench/large_layout.fvx";
    const ferrovanta::Project project = ferrovanta::bench::make_large_layout();
    std::string text;
    if (auto written = ferrovanta::write_project_json_pretty(project, text); !written) {
        std::fprintf(stderr, "cannot write the layout\n");
        return 1;
    }
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return 1;
    }
    std::printf("large layout: %s (%zu bytes)\n", path.string().c_str(), text.size());
    return 0;
}
