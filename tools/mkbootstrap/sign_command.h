#pragma once
// The words of --sign-command, the engineer's own signer.
//
// The text is split the way a shell splits a simple command, with fewer
// rules so that it reads the same on Linux and on Windows:
//  - blanks (spaces, tabs) separate words;
//  - '...' and "..." group blanks into a word and are themselves dropped;
//    inside one kind of quote the other is an ordinary character;
//  - a backslash is an ordinary character everywhere (C:\Tools\signtool.exe
//    stays as written); there are no escapes, variables or redirections.
// Every "{file}" in a word is replaced by the path of the file to sign
// (which may hold blanks: it stays one word).

#include <string>
#include <vector>

// The placeholder the file's path replaces.
constexpr const char* kSignCommandFilePlaceholder = "{file}";

// The words of text. Throws std::runtime_error for an unclosed quote or a
// command without any word.
std::vector<std::string> SplitSignCommand(const std::string& text);

// True when some word holds the placeholder.
bool MentionsFile(const std::vector<std::string>& words);

// The words with every placeholder replaced by file.
std::vector<std::string> SubstituteFile(const std::vector<std::string>& words, const std::string& file);
