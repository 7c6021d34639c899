/*
 * Scans the page's TypeScript source as plain text, collecting the single-quoted strings between
 * the list's opening bracket and the next closing one.
 */
#include "support/page_reads.h"

#include <fstream>
#include <sstream>

#include "support/paths.h"

namespace ferrovanta::testing {

std::vector<std::string> page_full_read_commands() {
    std::ifstream in(std::string(FERROVANTA_SOURCE_DIR) + "/web/src/bridge/commands.ts");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    std::vector<std::string> names;
    const auto start = source.find("FULL_READ_COMMANDS = [");
    if (start == std::string::npos) return names;
    const auto end = source.find(']', start);
    // npos is never below end, so running out of quotes ends the loop.
    for (auto at = source.find('\'', start); at < end; at = source.find('\'', at + 1)) {
        const auto close = source.find('\'', at + 1);
        if (close == std::string::npos || close > end) break;
        names.push_back(source.substr(at + 1, close - at - 1));
        // From the closing quote, the next search finds the following name's opening one.
        at = close;
    }
    return names;
}

}  // namespace ferrovanta::testing
