#include "option_reader.h"

const OptionSpec* OptionReader::FindLong(const std::string& name) const {
  for (const OptionSpec& spec : specs_) {
    if (spec.longName && name == spec.longName) return &spec;
  }
  return nullptr;
}

const OptionSpec* OptionReader::FindShort(char letter) const {
  for (const OptionSpec& spec : specs_) {
    if (spec.shortName != 0 && spec.shortName == letter) return &spec;
  }
  return nullptr;
}

void OptionReader::TakeValue(OptionWord& word, bool hasAttached, const std::string& attached) {
  word.kind = OptionWord::Kind::kOption;
  if (hasAttached) {
    word.value = attached;
  } else if (next_ < args_.size()) {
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
    word.spec = FindShort(word.letter);
    const size_t at = inCluster_ + 1;
    inCluster_ = at < a.size() ? at : 0;
    if (!word.spec) {
      word.kind = OptionWord::Kind::kUnknownShort;
      inCluster_ = 0;
    } else if (word.spec->takesValue) {
      inCluster_ = 0;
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
      word.spec = FindLong(a.substr(2, hasValue ? equals - 2 : std::string::npos));
      if (!word.spec) {
        word.kind = OptionWord::Kind::kUnknownLong;
      } else if (word.spec->takesValue) {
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
      return Next(word);
    }
    word.letter = a[1];
    word.spec = FindShort(word.letter);
    if (word.spec && word.spec->takesValue) {
      TakeValue(word, a.size() > 2, a.substr(2));
    } else if (word.spec && a.size() == 2) {
      word.kind = OptionWord::Kind::kOption;
    } else {
      word.spec = nullptr;
      word.kind = OptionWord::Kind::kUnknownShort;
    }
    return true;
  }
  return false;
}
