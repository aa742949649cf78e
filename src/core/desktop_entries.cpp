#include "desktop_entries.h"

#include <sstream>
#include <vector>

namespace qb {

namespace {

// Characters that make an Exec argument need quotes; outside quotes they would split or
// change it.
constexpr std::string_view exec_reserved = " \t\n\"'\\><~|&;$*?#()`";

} // namespace

std::string desktop_exec_argument(std::string_view argument) {
    // Quoting only where the argument needs it: some openers (xdg-open without a desktop of
    // its own, which is what browsers call there) take the Exec line's first word as written,
    // quotes included, and then cannot run the program.
    const bool quoted = argument.empty() || argument.find_first_of(exec_reserved) != std::string_view::npos;
    std::string unescaped = quoted ? "\"" : "";
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) unescaped += '\\';
        if (c == '%') unescaped += '%'; // a literal percent sign is doubled
        unescaped += c;
    }
    if (quoted) unescaped += '"';
    // The key file's own escapes come on top of the quoting: readers undo them first.
    std::string out;
    for (char c : unescaped) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string desktop_entry_text(std::string_view program, std::string_view exec_tail, std::string_view scheme,
                               bool autostart) {
    std::string text =
        "[Desktop Entry]\nType=Application\nName=翠屿引擎工作台\nExec=" + desktop_exec_argument(program);
    if (!exec_tail.empty()) text += " " + std::string(exec_tail);
    // The entry the program writes for the user hides the package's entry of the same name,
    // so it names the package's icon too.
    text += "\nIcon=" + std::string(desktop_icon_name) + "\nTerminal=false\nCategories=Office;\n";
    if (!scheme.empty()) text += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
    if (autostart) text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::string mimeapps_with_default(std::string_view current, std::string_view mime,
                                  std::string_view desktop_file) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(current)};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    const std::string entry = std::string(mime) + "=" + std::string(desktop_file);
    bool in_defaults = false;
    bool written = false;
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (!line.empty() && line.front() == '[') {
            if (in_defaults && !written) {
                out.push_back(entry);
                written = true;
            }
            in_defaults = line == "[Default Applications]";
        } else if (in_defaults && line.starts_with(std::string(mime) + "=")) {
            if (!written) out.push_back(entry);
            written = true;
            continue;
        }
        out.push_back(line);
    }
    if (in_defaults && !written) {
        out.push_back(entry);
        written = true;
    }
    if (!written) {
        if (!out.empty() && !out.back().empty()) out.push_back("");
        out.push_back("[Default Applications]");
        out.push_back(entry);
    }
    std::string text;
    for (const std::string& line : out)
        text += line + "\n";
    return text;
}

} // namespace qb
