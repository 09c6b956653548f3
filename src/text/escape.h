// Names as the program writes them: escaped on a terminal, so that a name can't take over the
// screen, and in the plan file, so that each line is exactly one record.
#pragma once

#include <string>
#include <string_view>

// A path as a terminal shows it: control bytes (below 0x20, and 0x7f) as \n, \t, \r, \e or
// \xHH, a backslash that is part of a name as \\, and each byte of a C1 control (U+0080 to
// U+009F) or of what is not well-formed UTF-8 as \xHH. Other UTF-8 characters stay as they are.
std::string EscapedForTerminal(std::string_view path);

// Appends a path as the plan file holds it: a backslash as \\, a tab as \t, a line feed as \n,
// a carriage return as \r, and any other control byte, C1 control or byte that is not part of
// well-formed UTF-8 as \xHH (lower-case hex).
void AppendPlanPath(std::string_view path, std::string* out);
