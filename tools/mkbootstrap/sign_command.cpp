/*
 * Splits the --sign-command text into argument words and fills the signed file's path into them.
 * SplitSignCommand runs first; MentionsFile checks that its words hold the placeholder, and
 * SubstituteFile turns them into the arguments for one file.
 */
#include "sign_command.h"

#include <stdexcept>

std::vector<std::string> SplitSignCommand(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  size_t quoteStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      // A quote joins the word it touches: a"b c"d gives the single word "ab cd", because inWord
      // stays set and word is not cleared.
      quote = c;
      quoteStart = i;
      inWord = true;  // '' is an empty word of its own
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The position is 1-based: in a 'b the open quote is character 3.
  if (quote) {
    throw std::runtime_error("--sign-command: the quote " + std::string(1, quote) + " at character " +
                             std::to_string(quoteStart + 1) + " is not closed");
  }
  if (inWord) words.push_back(word);
  if (words.empty()) throw std::runtime_error("--sign-command is empty: give the signer and its arguments");
  return words;
}

bool MentionsFile(const std::vector<std::string>& words) {
  for (const auto& word : words) {
    if (word.find(kSignCommandFilePlaceholder) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> SubstituteFile(const std::vector<std::string>& words, const std::string& file) {
  const std::string placeholder = kSignCommandFilePlaceholder;
  std::vector<std::string> result;
  for (const auto& word : words) {
    std::string out;
    size_t from = 0;
    // Searching the word, never the output, keeps a path that itself holds {file} from being
    // replaced again.
    for (size_t at; (at = word.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
      out.append(word, from, at - from);
      out += file;
    }
    out.append(word, from, std::string::npos);
    result.push_back(out);
  }
  return result;
}
