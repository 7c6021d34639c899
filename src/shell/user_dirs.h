#pragma once
// The desktop's named user folders (the XDG user-dirs file), for the shell's
// dialogs: where the user's downloads go.

#include <optional>
#include <string>
#include <string_view>

namespace ferrovanta {

// The XDG_DOWNLOAD_DIR entry of a user-dirs.dirs text: "$HOME/..." or an
// absolute path, with `home` put in for $HOME. None when the text has no such
// entry, the entry is of another form, or it needs a home that is empty.
std::optional<std::string> download_dir_from_user_dirs(std::string_view text, std::string_view home);

// The user's downloads folder from $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs); none when the file or its entry is missing.
std::optional<std::string> user_download_dir();

}  // namespace ferrovanta
