#pragma once
// The command-line conventions hzl and mkbootstrap share, in one reader:
//
//   --name, --name=VALUE, --name VALUE   long options (the value only for
//                                        options that take one);
//   -x, -xVALUE, -x VALUE                short options; with clustering on,
//                                        several in one word (-9cv), the
//                                        first that takes a value taking the
//                                        rest of the word;
//   --                                   every later word is an operand;
//   -, "", and words not starting        operands.
//   with "-"
//
// The reader only splits words; what an option means, and every message,
// is the tool's: a usage error comes back as a kind with what the user
// typed, so each tool words it in its own voice.

#include <cstddef>
#include <string>
#include <vector>

// One option a tool knows. Several entries may share an id (aliases).
struct OptionDefinition {
  int id;
  const char* longName;  // without "--"; nullptr for none
  char shortName;        // 0 for none
  bool takesValue;
};

struct OptionWord {
  enum class Kind {
    kOption,        // `option` given, with `value` when it takes one
    kOperand,       // `value` is the word
    kUnknownLong,   // no such long option; `typed` is the whole word
    kUnknownShort,  // no such short option (`letter`), or a word such as
                    // -fx without clustering; `typed` is the whole word
    kUnwantedValue, // --name=VALUE for an option that takes none
    kMissingValue,  // an option that takes a value is the last word
    kEmptyValue,    // its value is "" (an unset variable in a script): never
                    // taken as "not given"
  };
  Kind kind = Kind::kOperand;
  const OptionDefinition* option = nullptr;  // the option, for every kind but the unknown ones and kOperand
  std::string value;
  std::string typed;     // the word as typed (the first, for a value in the next word)
  char letter = 0;       // the short letter, when the option was given by it
  bool IsError() const { return kind != Kind::kOption && kind != Kind::kOperand; }
};

class OptionReader {
 public:
  // `clusters`: whether one word may hold several short options.
  OptionReader(const std::vector<std::string>& args, const std::vector<OptionDefinition>& definitions, bool clusters)
      : args_(args), options_(definitions), clusters_(clusters) {}

  // The next option or operand, in the order given; false at the end. A
  // tool stops at the first error it is handed.
  bool Next(OptionWord& word);

 private:
  const OptionDefinition* FindLong(const std::string& name) const;
  const OptionDefinition* FindShort(char letter) const;
  // Fills `word` with the value of `word.option`: `attached` when there is one,
  // else the next word.
  void TakeValue(OptionWord& word, bool hasAttached, const std::string& attached);

  const std::vector<std::string>& args_;
  const std::vector<OptionDefinition>& options_;
  bool clusters_;
  size_t next_ = 0;          // the next word
  size_t inCluster_ = 0;     // within args_[next_ - 1]: the next letter, 0 for none
  bool onlyOperands_ = false;
};
