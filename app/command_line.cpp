#include "app/command_line.h"

#include <sys/stat.h>

#include "app/texts.h"
#include "common/product.h"

namespace velmora {

namespace {
// Only the space separates tokens; tabs and other blanks are part of them.
constexpr char kSep = ' ';

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Inside a quoted value a doubled quote stands for one quote character.
std::string UndoubleQuotes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') ++i;
    }
    return out;
}
}  // namespace

CVelmoraCommandLineInfo::CVelmoraCommandLineInfo(const std::string& commandLine) {
    size_t b = 0, e = commandLine.size();
    while (b < e && IsTrimmed(commandLine[b])) ++b;
    while (e > b && IsTrimmed(commandLine[e - 1])) --e;
    m_strCmdLine = commandLine.substr(b, e - b);
}

CVelmoraCommandLineInfo::~CVelmoraCommandLineInfo() = default;

void CVelmoraCommandLineInfo::NextTokenFrom(size_t pos) {
    size_t n = m_strCmdLine.size();
    while (pos < n && m_strCmdLine[pos] == kSep) ++pos;
    if (pos >= n) {
        m_tokenStart = std::string::npos;
        return;
    }
    m_tokenStart = pos;
    while (pos < n && m_strCmdLine[pos] != kSep) ++pos;
    m_tokenEnd = pos;
}

void CVelmoraCommandLineInfo::ParseArguments(std::string& option, std::string& value) {
    option.clear();
    value.clear();
    NextTokenFrom(0);
    if (!HasToken()) return;
    ReadPair(option, value);  // the program's own path
    ReadPair(option, value);  // the first argument
}

void CVelmoraCommandLineInfo::ReadPair(std::string& option, std::string& value) {
    option.clear();
    value.clear();
    if (!HasToken()) return;
    if (TokenFirst() == '/' || TokenFirst() == '-') {
        ++m_tokenStart;  // the option without its mark
        ReadValue(option);
    }
    if (!HasToken()) return;
    if (TokenFirst() != '/' && TokenFirst() != '-') ReadValue(value);
}

void CVelmoraCommandLineInfo::ReadValue(std::string& out) {
    if (!HasToken()) {
        out.clear();
        return;
    }
    if (TokenFirst() != '"') {
        out = m_strCmdLine.substr(m_tokenStart, m_tokenEnd - m_tokenStart);
        NextTokenFrom(m_tokenEnd);
        return;
    }
    // A quoted value runs to the first token that ends with a quote (the
    // opening quote itself does not close it), or to the end of the line.
    // A doubled quote inside is one quote character of the value and closes
    // nothing, so a token closes the value when it ends with an odd number
    // of quotes.
    const size_t open = m_tokenStart;
    for (;;) {
        size_t last = m_tokenEnd - 1;
        size_t quotes = 0;
        while (last - quotes > open && m_strCmdLine[last - quotes] == '"') ++quotes;
        if (quotes % 2 == 1) {
            out = UndoubleQuotes(m_strCmdLine.substr(open + 1, last - open - 1));
            NextTokenFrom(m_tokenEnd);
            return;
        }
        NextTokenFrom(m_tokenEnd);
        if (!HasToken()) {
            out = UndoubleQuotes(m_strCmdLine.substr(open + 1));
            return;
        }
    }
}

std::string CommandLineFromArgv(const std::vector<std::string>& argv) {
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i) line.push_back(' ');
        const std::string& a = argv[i];
        // Absolute paths begin with '/', which the parser reads as an
        // option mark; quoting keeps them values.  Quotes inside a quoted
        // value are doubled; blanks at the ends would be trimmed away.
        bool quote = a.empty() || a[0] == '/' || a.find_first_of(" \"") != std::string::npos ||
                     IsTrimmed(a.front()) || IsTrimmed(a.back());
        if (!quote) {
            line += a;
            continue;
        }
        line.push_back('"');
        for (char c : a) {
            line.push_back(c);
            if (c == '"') line.push_back('"');
        }
        line.push_back('"');
    }
    return line;
}

std::vector<std::string> AnchorRelativeFiles(std::vector<std::string> argv, const std::string& folder) {
    for (size_t i = 1; i < argv.size(); ++i) {
        std::string& a = argv[i];
        if (a.empty() || a[0] == '/' || a[0] == '-') continue;
        const std::string anchored = folder + "/" + a;
        struct stat st {};
        if (stat(anchored.c_str(), &st) == 0) a = anchored;
    }
    return argv;
}

StartMode StartModeOf(const std::vector<std::string>& argv) {
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h") return StartMode::Help;
        if (a == "--version") return StartMode::Version;
    }
    return StartMode::Run;
}

std::string HelpText(const std::string& program) {
    std::string name = program.substr(program.rfind('/') + 1);
    if (name.empty()) name = "velmora";
    // TRANSLATORS: the usage line; "SONG" is the argument's name in the text below too.
    return _("Usage: ") + name + _(" [SONG]\n") +
           _("Turn your music into phone ringtones.\n"
           "\n"
           "Opens the Velmora window.  A SONG named here (MP3, WMA, AAC, M4A, MP4,\n"
           "OGG, Opus, FLAC, AIFF or WAV) is read at once and its waveform shown.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Environment:\n"
           "  VELMORA_SERVER      the service's web server, as HOST or HOST:PORT\n"
           "  VELMORA_CD_DEVICES  CD drives or disc images (.cue, .toc, .nrg) to list,\n"
           "                      separated by ':', in place of the drives found\n");
}

std::string VersionText() { return std::string("Velmora ") + kDottedVersion + "\n"; }

}  // namespace velmora
