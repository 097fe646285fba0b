/*
 * Splits argument words into options and operands one call at a time, keeping its place in next_
 * and, inside a clustered word, in inCluster_. Once "--" is seen, every later word is an operand.
 * Next sorts each word into an OptionWord kind, and TakeValue takes an option's value from the
 * rest of the word or from the next word.
 */
#include "option_reader.h"

const OptionDefinition* OptionReader::FindLong(const std::string& name) const {
  for (const OptionDefinition& option : options_) {
    if (option.longName && name == option.longName) return &option;
  }
  return nullptr;
}

const OptionDefinition* OptionReader::FindShort(char letter) const {
  for (const OptionDefinition& option : options_) {
    if (option.shortName != 0 && option.shortName == letter) return &option;
  }
  return nullptr;
}

void OptionReader::TakeValue(OptionWord& word, bool hasAttached, const std::string& attached) {
  word.kind = OptionWord::Kind::kOption;
  if (hasAttached) {
    word.value = attached;
  } else if (next_ < args_.size()) {
    // The next word is the value even when it starts with '-': -o -x gives -o the value -x.
    word.value = args_[next_++];
  } else {
    word.kind = OptionWord::Kind::kMissingValue;
    return;
  }
  if (word.value.empty()) word.kind = OptionWord::Kind::kEmptyValue;
}

bool OptionReader::Next(OptionWord& word) {
  word = OptionWord();
  if (inCluster_ > 0) {
    // The rest of a word of clustered short options.
    const std::string& a = args_[next_ - 1];
    word.typed = a;
    word.letter = a[inCluster_];
    word.option = FindShort(word.letter);
    const size_t at = inCluster_ + 1;
    // Past the last letter, inCluster_ returns to 0: in -cv, letter v at 2 leaves 3, the word's
    // size, which ends the cluster.
    inCluster_ = at < a.size() ? at : 0;
    if (!word.option) {
      word.kind = OptionWord::Kind::kUnknownShort;
      inCluster_ = 0;
    } else if (word.option->takesValue) {
      inCluster_ = 0;
      // A value-taking letter takes the rest of the word, or else the next word: -9cofile gives o
      // the value file.
      TakeValue(word, at < a.size(), at < a.size() ? a.substr(at) : std::string());
    } else {
      word.kind = OptionWord::Kind::kOption;
    }
    return true;
  }
  while (next_ < args_.size()) {
    const std::string& a = args_[next_++];
    word.typed = a;
    if (onlyOperands_ || a.size() < 2 || a[0] != '-') {
      word.kind = OptionWord::Kind::kOperand;
      word.value = a;
      return true;
    }
    if (a == "--") {
      onlyOperands_ = true;
      continue;
    }
    if (a[1] == '-') {
      const size_t equals = a.find('=');
      const bool hasValue = equals != std::string::npos;
      // Only the part before the first '=' is looked up: --out=a=b finds out with the value a=b.
      word.option = FindLong(a.substr(2, hasValue ? equals - 2 : std::string::npos));
      if (!word.option) {
        word.kind = OptionWord::Kind::kUnknownLong;
      } else if (word.option->takesValue) {
        TakeValue(word, hasValue, hasValue ? a.substr(equals + 1) : std::string());
      } else {
        word.kind = hasValue ? OptionWord::Kind::kUnwantedValue : OptionWord::Kind::kOption;
      }
      return true;
    }
    // A short option: alone, with its value attached, or the first of a
    // cluster.
    if (clusters_) {
      inCluster_ = 1;
      // The recursion lands in the cluster branch above, at the first letter.
      return Next(word);
    }
    word.letter = a[1];
    word.option = FindShort(word.letter);
    if (word.option && word.option->takesValue) {
      // Without clustering a value may be attached, but a letter that takes none must stand alone,
      // so -fx is kUnknownShort.
      TakeValue(word, a.size() > 2, a.substr(2));
    } else if (word.option && a.size() == 2) {
      word.kind = OptionWord::Kind::kOption;
    } else {
      word.option = nullptr;
      word.kind = OptionWord::Kind::kUnknownShort;
    }
    return true;
  }
  return false;
}
