/*
 * Builds the list of example projects from folders beside the executable, one tree per language.
 * Each numbered subfolder becomes a group, and the project files in it become examples described
 * by their file names alone. A file is opened only to find a name for the group's label. Entries
 * that do not fit are skipped without an error, so one bad file leaves the others listed. The
 * shelf keeps the result for each folder and reuses it on later calls.
 */
#include "examples/example_projects.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "i18n/translate.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

namespace {

// The group number: the name up to its first "-", a decimal u32 with an
// optional leading "+".
std::optional<std::uint32_t> group_number(std::string_view name) {
    // A name without "-" is taken whole. "03-yard" gives 3, while "12a-yard" gives nothing,
    // because the number must fill the part before the dash; 4294967296 overflows and gives
    // nothing too.
    std::string_view digits = name.substr(0, name.find('-'));
    // from_chars accepts no plus sign, so a single one is removed first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Unlisted prefixes share the last rank, so they come after "Z" and are then ordered by the prefix
// itself.
int scale_rank(std::string_view prefix) {
    if (prefix == "HO") return 0;
    if (prefix == "N") return 1;
    if (prefix == "Z") return 2;
    return 3;
}

bool example_before(const ExampleProject& a, const ExampleProject& b) {
    int ra = scale_rank(a.prefix), rb = scale_rank(b.prefix);
    if (ra != rb) return ra < rb;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.maker_label < b.maker_label;
}

// A file that cannot be read or parsed, or has no text under metadata.name, gives nothing; an
// empty name still counts as one.
std::optional<std::string> metadata_name(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    auto doc = parse_json(text);
    if (!doc) return std::nullopt;
    const JsonValue* metadata = doc->find("metadata");
    if (!metadata || !metadata->is_object()) return std::nullopt;
    const JsonValue* name = metadata->find("name");
    if (!name || !name->is_string()) return std::nullopt;
    return name->as_string();
}

}  // namespace

// The whole slug must match, so "maerklin" does not catch "maerklin-c". An unknown slug serves as
// its own label.
std::string maker_label(std::string_view slug) {
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"rokuhan", "Rokuhan"},
        {"maerklin", "M\xC3\xA4rklin"},
        {"maerklin-c", "M\xC3\xA4rklin C Track"},
        {"fleischmann", "Fleischmann"},
        {"peco-code-55", "Peco Code 55"},
        {"peco-code-80", "Peco Code 80"},
        {"peco-code-100", "Peco Code 100"},
    };
    for (const auto& [s, label] : kLabels)
        if (s == slug) return std::string(label);
    return std::string(slug);
}

std::optional<std::filesystem::path> resource_dir() {
    std::error_code ec;
    // On Linux this link names the running binary, so the result does not depend on the current
    // directory.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<std::filesystem::path> example_projects_dir(std::uint8_t language) {
    auto dir = resource_dir();
    if (!dir) return std::nullopt;
    // Any language other than English gets the French folder.
    return *dir / "example-projects" / (language == kEnglish ? "en" : "fr");
}

std::optional<ExampleProject> read_example_project(std::string_view group_folder_name,
                                                   const std::filesystem::directory_entry& entry) {
    const std::string file_name = entry.path().filename().string();
    const auto dot = file_name.rfind('.');
    // A dot in first place, as in ".fvx", leaves no stem to read.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    if (std::string_view(file_name).substr(dot + 1) != "fvx") return std::nullopt;
    const std::string stem = file_name.substr(0, dot);
    if (!is_valid_utf8(stem)) return std::nullopt;
    // Only the first dash splits, as the slug may hold more: "N-peco-code-55" gives the prefix "N"
    // and the label "Peco Code 55".
    const auto dash = stem.find('-');
    if (dash == std::string::npos) return std::nullopt;
    ExampleProject example;
    example.name = std::string(group_folder_name) + "/" + stem;
    example.prefix = stem.substr(0, dash);
    example.maker_label = maker_label(std::string_view(stem).substr(dash + 1));
    example.path = entry.path();
    return example;
}

std::optional<ExampleGroup> read_example_group(const std::filesystem::directory_entry& entry) {
    const std::string folder_name = entry.path().filename().string();
    if (!is_valid_utf8(folder_name)) return std::nullopt;
    auto number = group_number(folder_name);
    if (!number) return std::nullopt;

    std::error_code ec;
    // A plain file cannot be opened as a directory, so it drops out here without a separate test.
    std::filesystem::directory_iterator it(entry.path(), ec);
    if (ec) return std::nullopt;
    ExampleGroup group;
    group.number = *number;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (auto example = read_example_project(folder_name, *it)) group.examples.push_back(std::move(*example));
    }
    if (group.examples.empty()) return std::nullopt;
    std::stable_sort(group.examples.begin(), group.examples.end(), example_before);

    // The examples are already sorted, so the first one with a readable name labels the group, as
    // in "3. Oval". If none has a name, the whole group is dropped.
    for (const auto& example : group.examples) {
        if (auto name = metadata_name(example.path)) {
            // A 32-bit number has at most ten digits, so the conversion always fits.
            char digits[16];
            auto end = std::to_chars(digits, digits + sizeof digits, group.number).ptr;
            group.label = std::string(digits, end) + ". " + *name;
            return group;
        }
    }
    return std::nullopt;
}

std::vector<ExampleGroup> read_example_groups(const std::filesystem::path& folder) {
    std::vector<ExampleGroup> groups;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (!ec) {
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (auto group = read_example_group(*it)) groups.push_back(std::move(*group));
        }
    }
    // Groups with the same number are all kept, in the order the directory gave them.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ExampleGroup& a, const ExampleGroup& b) { return a.number < b.number; });
    return groups;
}

std::vector<ExampleGroup> ExampleShelf::groups(const std::filesystem::path& folder) const {
    // The lock is held while reading, so a second caller waits for the result instead of reading
    // the folder again. An empty result is kept too.
    std::lock_guard lock(mutex_);
    if (auto it = read_.find(folder); it != read_.end()) return it->second;
    return read_.emplace(folder, read_example_groups(folder)).first->second;
}

// The pointer leads into `groups`, so that vector must outlive it; the copy returned by
// ExampleShelf::groups() has to be stored first. The name has the form folder/stem.
const ExampleProject* find_example(const std::vector<ExampleGroup>& groups, std::string_view name) {
    for (const auto& group : groups)
        for (const auto& example : group.examples)
            if (example.name == name) return &example;
    return nullptr;
}

}  // namespace ferrovanta
