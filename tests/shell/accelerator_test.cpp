/*
 * Checks the translation of menu shortcuts such as "Ctrl+Shift+S" into GTK's accelerator syntax,
 * and that unusable ones give no value.
 */
#include "shell/accelerator.h"

#include <gtest/gtest.h>

namespace ferrovanta::accelerator_test {
namespace {

TEST(Accelerator, MenuSpellingToGtk) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+Z", "<Control>z"},           {"Ctrl+Shift+S", "<Control><Shift>s"}, {"CmdOrCtrl+O", "<Control>o"},
        {"F5", "F5"},                       {"Ctrl+Plus", "<Control>plus"},        {"Ctrl++", "<Control>plus"},
        {"Ctrl+-", "<Control>minus"},       {"Alt+F4", "<Alt>F4"},                 {"Delete", "Delete"},
        {"Ctrl+PageUp", "<Control>Page_Up"}, {"Ctrl+1", "<Control>1"},
    };
    // A plus sign is both separator and key: in "Ctrl++" the second one is the key. Single letters
    // become lower case, while names like F5 stay as they are.
    for (auto [in, out] : cases) EXPECT_EQ(gtk_accelerator_text(in), std::optional<std::string>(out)) << in;
    for (const char* bad : {"", "Hyper+Z", "Ctrl+", "Ctrl+<b>"}) EXPECT_FALSE(gtk_accelerator_text(bad)) << bad;
}

}  // namespace
}  // namespace ferrovanta::accelerator_test
