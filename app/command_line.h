#pragma once
// The program's own command-line reading: the first argument after the
// program path is the file to open, unless it is an option (a token that
// begins with '/' or '-'), in which case it is the argument after it.
#include <string>
#include <vector>

namespace velmora {

class CVelmoraCommandLineInfo {
public:
    // `commandLine` is the whole command line of the process, program path
    // first; blanks at both ends are removed.
    explicit CVelmoraCommandLineInfo(const std::string& commandLine);
    ~CVelmoraCommandLineInfo();

    void ParseArguments(std::string& option, std::string& value);
    void ReadPair(std::string& option, std::string& value);
    void ReadValue(std::string& out);

    const std::string& CommandLine() const { return m_strCmdLine; }

private:
    bool HasToken() const { return m_tokenStart != std::string::npos; }
    char TokenFirst() const { return m_strCmdLine[m_tokenStart]; }
    void NextTokenFrom(size_t pos);

    std::string m_strCmdLine;
    // The current token is [m_tokenStart, m_tokenEnd) of m_strCmdLine;
    // m_tokenStart is npos when the tokens are used up.
    size_t m_tokenStart = std::string::npos;
    size_t m_tokenEnd = 0;
};

// The command-line text of a process started with `argv`: arguments joined
// by one space; an argument that holds a space or a quote, is empty, begins
// with '/' (an absolute path, which would otherwise read as an option) or
// has a blank at either end is wrapped in double quotes so it stays one
// value, with each quote inside doubled (the parser reads "" inside a quoted
// value as one quote).
std::string CommandLineFromArgv(const std::vector<std::string>& argv);

// A song named relative to where the person typed the command must still be
// found by the pages, which address files from the root: every argument
// after the program that names an existing file relative to `folder` is
// anchored there.  Options and any other argument stay as they were given.
std::vector<std::string> AnchorRelativeFiles(std::vector<std::string> argv, const std::string& folder);

// What the command line asks of the program before any window: run (open
// the window, with the song, if any), or print the help or the version and
// end.  "--help" or "-h", and "--version", anywhere before a "--" that ends
// the options, win over a song; any other argument is left to the parse
// above, so a song and unknown options behave as they always have.
enum class StartMode { Run, Help, Version };
StartMode StartModeOf(const std::vector<std::string>& argv);

// The texts printed for --help and --version (`program` names the command
// as it was typed; only its last path element is shown).
std::string HelpText(const std::string& program);
std::string VersionText();

}  // namespace velmora
