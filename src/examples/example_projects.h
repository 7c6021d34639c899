#pragma once
// Example layouts shipped beside the executable: example-projects/<en|fr>/,
// group folders "N-topic" holding files "<scale>-<maker>.fvx". Listed in the
// File menu by group and scale, and opened by name ("2-stations/HO-maerklin-c").

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovanta {

struct ExampleProject {
    std::string name;         // group folder name + "/" + file stem
    std::string prefix;       // the stem before its first "-", by convention the scale
    std::string maker_label;  // the slug after it, through maker_label()
    std::filesystem::path path;

    bool operator==(const ExampleProject&) const = default;
};

struct ExampleGroup {
    std::uint32_t number = 0;
    std::string label;  // "N. " + the metadata name of the first example that has one
    std::vector<ExampleProject> examples;

    bool operator==(const ExampleGroup&) const = default;
};

// The label of a maker slug ("maerklin-c" -> "Märklin C Track"); an unknown
// slug is its own label.
std::string maker_label(std::string_view slug);

// The folder of the running executable; none when it cannot be found.
std::optional<std::filesystem::path> resource_dir();

// resource folder/"example-projects"/"en" or "fr" (any language but 0).
std::optional<std::filesystem::path> example_projects_dir(std::uint8_t language);

// The example listings read so far, one per folder: the File menu and
// open_example ask for a folder's groups on every use, and the folder is read
// once for the life of the shelf (the back end's, in its Services). Safe to
// use from any thread.
class ExampleShelf {
public:
    // The groups of a folder, ordered. An unreadable folder gives (and keeps)
    // an empty list.
    std::vector<ExampleGroup> groups(const std::filesystem::path& folder) const;

private:
    mutable std::mutex mutex_;
    mutable std::map<std::filesystem::path, std::vector<ExampleGroup>> read_;
};

// The groups of a folder, ordered, read now.
std::vector<ExampleGroup> read_example_groups(const std::filesystem::path& folder);

// One group folder; none when its name has no group number, it cannot be
// listed, it holds no example, or no example names itself.
std::optional<ExampleGroup> read_example_group(const std::filesystem::directory_entry& entry);

// One file of a group folder; none unless it is "<prefix>-<slug>.fvx".
std::optional<ExampleProject> read_example_project(std::string_view group_folder_name,
                                                   const std::filesystem::directory_entry& entry);

// The first example, groups and examples in order, with exactly this name.
const ExampleProject* find_example(const std::vector<ExampleGroup>& groups, std::string_view name);

}  // namespace ferrovanta
