#pragma once
// The page's bill-of-materials commands: the bill itself, and saving the CSV
// text the page made of it.

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/safe_save.h"

namespace ferrovanta {

class CommandDispatcher;
class SharedProject;

// Whether the path's file name ends in ".csv" (any letter case). A name that
// is only an extension (".csv"), "..", or a path without a file name has none.
bool has_csv_extension(std::string_view path);

// The bill as the page's compact JSON: read under the project lock, written
// after it is released. Changes nothing.
std::string bill_of_materials_reply(SharedProject& shared);

// Writes the UTF-8 byte-order mark and `contents` through the safe save, so a
// failed write leaves the earlier file as it was. Error: the JSON text of
// "Not a CSV file: <path>" or of the system's text.
Result<std::string> save_bill_of_materials(const std::string& path, std::string_view contents,
                                           FileSystemCalls& fs = system_file_calls());

void register_misc_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
