#include "help_as_paragraphs.hpp"

#include <vector>

namespace loader::programs {

namespace {

std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

std::size_t indent_of(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

}  // namespace

std::string help_as_paragraphs(const std::string& help) {
    enum class kind { none, usage, row, prose };
    std::vector<std::string> lines;
    std::vector<kind> kinds;
    kind last = kind::none;
    // Line by line by hand: <sstream> would bring all of iostreams into a static Windows program.
    for (std::size_t start = 0, end = 0; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        if (end == std::string::npos) end = help.size();
        const std::string line = help.substr(start, end - start);
        const std::size_t indent = indent_of(line);
        const std::string text = trimmed(line);
        if (text.empty()) {
            last = kind::none;
            continue;
        }
        const std::size_t gap = text.find("  ");
        if (line.rfind("usage:", 0) == 0) {
            lines.push_back(text);
            kinds.push_back(last = kind::usage);
        } else if (indent == 2 && text[0] == '-' && gap != std::string::npos) {
            // "  --name VALUE   what it does": the name, then its text
            lines.push_back(text.substr(0, gap) + " - " + trimmed(text.substr(gap)));
            kinds.push_back(last = kind::row);
        } else if (last != kind::none && (indent > 2 || last == kind::prose)) {
            lines.back() += " " + text;  // a wrapped line goes on where it was cut
        } else {
            lines.push_back(text);
            kinds.push_back(last = kind::prose);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Options one to a line; a blank line around the rest.
        if (i > 0) out += kinds[i] == kind::row && kinds[i - 1] == kind::row ? "\n" : "\n\n";
        out += lines[i];
    }
    return out + "\n";
}

}  // namespace loader::programs
