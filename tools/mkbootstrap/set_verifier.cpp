#include "set_verifier.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "format/container_head.h"
#include "memory_expansion.h"
#include "pe/pe_image.h"
#include "progress.h"
#include "pe/resource_tree.h"

namespace {

// "" when equal, else where they part.
std::string Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const std::string& gotWhat,
                    const std::string& wantWhat) {
  if (got == want) return "";
  size_t at = 0;
  const size_t n = std::min(got.size(), want.size());
  while (at < n && got[at] == want[at]) ++at;
  std::string sizes;
  if (got.size() != want.size())
    sizes = "; " + gotWhat + " has " + GroupedNumber(got.size()) + " bytes, " + wantWhat + " " +
            GroupedNumber(want.size());
  return gotWhat + " differs from " + wantWhat + " at byte " + GroupedNumber(at) + sizes;
}

// Compare for a resource read from the file piece by piece.
std::string CompareRange(const ByteSource& file, const pe::ResourceLocation& got, const std::vector<uint8_t>& want,
                         const std::string& gotWhat, const std::string& wantWhat) {
  const uint64_t size = got.shape.size;
  const uint64_t n = std::min<uint64_t>(size, want.size());
  uint64_t at = 0;
  bool parted = false;
  ForEachPiece(file, got.fileOffset, n, [&](const uint8_t* piece, size_t length) {
    if (parted) return;
    const uint8_t* w = want.data() + static_cast<size_t>(at);
    const auto where = std::mismatch(piece, piece + length, w);
    at += static_cast<uint64_t>(where.first - piece);
    parted = where.first != piece + length;
  });
  if (!parted && size == want.size()) return "";
  std::string sizes;
  if (size != want.size())
    sizes = "; " + gotWhat + " has " + GroupedNumber(size) + " bytes, " + wantWhat + " " + GroupedNumber(want.size());
  return gotWhat + " differs from " + wantWhat + " at byte " + GroupedNumber(at) + sizes;
}

std::string LanguageText(uint16_t lang) {
  return std::to_string(lang & 0x3FF) + "/" + std::to_string(lang >> 10);
}

// A raw row's resource: expanded and compared with the raw file, with the
// head's declared size checked against the file's.
RowVerdict ExpandAndCompare(const SetRow& row, const std::vector<uint8_t>& data, const RowSource& source) {
  RowVerdict v{&row, false, ""};
  ContainerHead head;
  const bool hasHead = ParseContainerHead(data.data(), data.size(), head);
  if (!hasHead) {
    v.text = "the resource is no \"!HZL\" file, so it cannot have been made from " + source.name;
    return v;
  }
  const bool sizeMatches = head.declaredSize >= 0 && static_cast<uint64_t>(head.declaredSize) == source.data.size();
  const std::string sizeNote = "declared " + (head.declaredSize >= 0 ? GroupedNumber(static_cast<uint64_t>(head.declaredSize)) : std::to_string(head.declaredSize)) + ", " + source.name + " has " +
                               GroupedNumber(source.data.size()) + " bytes" + (sizeMatches ? "" : " (DIFFERENT)");
  std::vector<uint8_t> expanded;
  try {
    expanded = ExpandInMemory(data, "resource " + row.StoredName());
  } catch (const std::runtime_error& e) {
    v.text = std::string(e.what()) + "; " + sizeNote;
    return v;
  }
  std::string diff = Compare(expanded, source.data, "the expanded resource", source.name);
  if (diff.empty() && !sizeMatches) diff = "the declared size is not the raw file's";
  v.ok = diff.empty();
  v.text = v.ok ? GroupedNumber(data.size()) + " bytes expand to " + source.name + " (" + sizeNote + "; " +
                      SavedPercent(source.data.size(), data.size()) + " saved)"
               : diff + "; " + sizeNote;
  return v;
}

RowVerdict VerifyRow(const ByteSource& file, const SetRow& row, const std::vector<const pe::ResourceLocation*>& entries,
                     const RowSource* source,
                     const RowProblem* problem, const std::vector<uint8_t>* checked,
                     std::vector<std::string>& warnings) {
  RowVerdict v{&row, false, ""};
  if (entries.empty()) {
    v.text = "the executable holds no resource " + row.StoredType() + "/" + row.StoredName();
    return v;
  }
  if (entries.size() > 1) {
    std::string langs;
    for (const auto* e : entries) langs += (langs.empty() ? "" : ", ") + LanguageText(e->shape.language);
    v.text = std::to_string(entries.size()) + " resources " + row.StoredName() + " (languages " + langs +
             "); the lookup may find any of them";
    return v;
  }
  const pe::ResourceLocation& entry = *entries[0];
  if (entry.shape.language != pe::kLanguageNeutral)
    warnings.push_back(row.Label() + ": resource " + row.StoredName() + " has language " +
                       LanguageText(entry.shape.language) + ", not neutral");
  if (!source) {
    v.text = "nothing to compare with: " + (problem ? problem->text : std::string("no file"));
    return v;
  }
  // Only what a check needs is read: the head, and a row's bytes only when
  // they are to be expanded; comparisons go piece by piece.
  const uint64_t size = entry.shape.size;
  const std::vector<uint8_t> headBytes =
      file.ReadAt(entry.fileOffset, static_cast<size_t>(std::min<uint64_t>(size, ContainerHeadSize)));
  ContainerHead head;
  const bool hasHead = ParseContainerHead(headBytes.data(), headBytes.size(), head);
  auto wholeRow = [&] { return file.ReadAt(entry.fileOffset, static_cast<size_t>(size)); };
  if (source->kind == SourceKind::Staged) {
    const std::string diff = CompareRange(file, entry, source->data, "the resource", source->name);
    v.text = diff.empty() ? GroupedNumber(size) + " bytes, equal to " + source->name : diff;
    if (!diff.empty() || !row.Compressed()) {
      v.ok = diff.empty();
      return v;
    }
    // A compressed row must also expand, as `hzl -t` tests it: equal bytes
    // of a damaged file are no match. The build tested these bytes already.
    if (!hasHead) {
      v.text = "the resource is no \"!HZL\" file";
      return v;
    }
    if (!checked) {
      try {
        const ExpansionCheck check = TestInMemory(wholeRow(), "resource " + row.StoredName());
        if (check.trailing) warnings.push_back(row.Label() + ": " + TrailingText(source->name, check.trailing) +
                                               ", which the bootstrap ignores");
      } catch (const std::runtime_error& e) {
        v.text = std::string(e.what()) + " (" + source->name + " is damaged)";
        return v;
      }
    }
    v.ok = true;
    v.text += " and expands to its declared " + GroupedNumber(static_cast<uint64_t>(head.ExpandedSize())) + " bytes";
    return v;
  }
  if (checked) {
    // The bytes the build expanded and compared with the raw file while the
    // other rows were still compressing: equal bytes expand equally.
    const std::string diff = CompareRange(file, entry, *checked, "the resource", "the checked compression of " + source->name);
    v.ok = diff.empty();
    v.text = v.ok ? GroupedNumber(size) + " bytes, equal to the compression of " + source->name +
                        " checked by expansion (" + SavedPercent(source->data.size(), size) + " saved)"
                  : diff;
    return v;
  }
  return ExpandAndCompare(row, wholeRow(), *source);
}

}  // namespace

size_t Verification::Matched() const {
  size_t n = 0;
  for (const auto& r : rows) n += r.ok ? 1 : 0;
  return n;
}

RowVerdict VerifyPackedRow(const SetRow& row, const std::vector<uint8_t>& packed, const RowSource& source) {
  return ExpandAndCompare(row, packed, source);
}

pe::PeImage ReadSetImage(std::vector<uint8_t> bytes, const std::string& label) {
  try {
    return pe::PeImage(std::move(bytes));
  } catch (const pe::PeError& e) {
    throw std::runtime_error("cannot read " + label + " as a Windows executable: " + e.what());
  }
}

std::vector<pe::ResourceEntry> ReadSetResources(const pe::PeImage& image, const std::string& label) {
  try {
    return pe::ReadResources(image);
  } catch (const pe::PeError& e) {
    throw std::runtime_error("cannot read " + label + " as a Windows executable: " + e.what());
  }
}

Verification VerifySet(const std::vector<uint8_t>& exe, const std::string& label, const Resolution& folder,
                       const CheckedPackings& checked) {
  for (const auto& p : folder.problems)
    if (!p.row) throw std::runtime_error(p.text);
  const MemoryBytes bytes(exe);
  return VerifySet(ReadSetImage(bytes, label), bytes, label, folder, checked);
}

Verification VerifySet(const SetImage& image, const ByteSource& file, const std::string& label,
                       const Resolution& folder, const CheckedPackings& checked) {
  for (const auto& p : folder.problems)
    if (!p.row) throw std::runtime_error(p.text);
  Verification result;
  const auto& rows = SetRows();
  const auto& resources = image.resources;
  // FILE resources that no row uses.
  for (const auto& r : resources) {
    const pe::ResourceShape& e = r.shape;
    if (e.type != pe::ResourceName::Named(rows.front().type)) continue;
    bool known = false;
    for (const auto& row : rows) known = known || e.name == pe::ResourceName::Named(row.resource);
    if (!known)
      result.warnings.push_back(label + " holds a " + rows.front().StoredType() + " resource " + e.name.ToString() +
                                " that no row uses");
  }
  for (const auto& row : rows) {
    const pe::ResourceName type = pe::ResourceName::Named(row.type);
    const pe::ResourceName name = pe::ResourceName::Named(row.resource);
    std::vector<const pe::ResourceLocation*> entries;
    for (const auto& r : resources)
      if (r.shape.type == type && r.shape.name == name) entries.push_back(&r);
    const RowSource* source = folder.SourceOf(row);
    const auto packed = checked.find(&row);
    const std::vector<uint8_t>* checkedBytes = source && packed != checked.end() ? packed->second : nullptr;
    result.rows.push_back(VerifyRow(file, row, entries, source, folder.ProblemOf(row), checkedBytes, result.warnings));
  }
  return result;
}

std::string VerdictLine(const RowVerdict& v) {
  return RowPrefix(*v.row) + (v.ok ? "ok: " : "MISMATCH: ") + v.text;
}
