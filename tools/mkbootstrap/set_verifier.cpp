/*
 * Checks a built set row by row against the product folder and returns one RowVerdict per row plus
 * warnings. VerifySet finds each row's resources by type and name, and VerifyRow then takes one of
 * three paths. A staged source is compared byte for byte, and a compressed row must also expand
 * unless the build already checked it. A raw source is compared with the checked compression when
 * there is one, and otherwise ExpandAndCompare expands the resource and compares it with the raw
 * file. Every read goes through a ByteSource, piece by piece.
 */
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

// "" when the `size` bytes at `gotAt` in `got` equal all of `want`, else
// where they part; both read piece by piece.
std::string CompareRange(const ByteSource& got, uint64_t gotAt, uint64_t size, const ByteSource& want,
                         const std::string& gotWhat, const std::string& wantWhat) {
  // Compares only the common length. For 10 bytes against 12 with an equal prefix, `at` is 10 and
  // the sizes differ, so the text reads "differs at byte 10; ... has 10 bytes, ... 12".
  const uint64_t n = std::min<uint64_t>(size, want.Size());
  const uint64_t at = FirstDifference(got, gotAt, want, 0, n);
  if (at == n && size == want.Size()) return "";
  std::string sizes;
  if (size != want.Size())
    sizes = "; " + gotWhat + " has " + GroupedNumber(size) + " bytes, " + wantWhat + " " + GroupedNumber(want.Size());
  return gotWhat + " differs from " + wantWhat + " at byte " + GroupedNumber(at) + sizes;
}

// The low 10 bits of a LANGID are the primary language and the upper 6 bits the sublanguage:
// 0x0407 gives "7/1".
std::string LanguageText(uint16_t lang) {
  return std::to_string(lang & 0x3FF) + "/" + std::to_string(lang >> 10);
}

// A raw row's resource (the `size` bytes at `at` in `file`): expanded and
// compared with the raw file piece by piece, with the head's declared size
// checked against the file's.
RowVerdict ExpandAndCompare(const SetRow& row, const ByteSource& file, uint64_t at, uint64_t size,
                            const RowSource& source) {
  RowVerdict v{&row, false, ""};
  uint8_t headBytes[ContainerHeadSize];
  ContainerHead head;
  // The head is read only when the resource can hold one; a shorter resource fails the next test.
  if (size >= ContainerHeadSize) file.ReadAt(at, headBytes, ContainerHeadSize);
  if (size < ContainerHeadSize || !ParseContainerHead(headBytes, ContainerHeadSize, head)) {
    v.text = "the resource is no \"!HZL\" file, so it cannot have been made from " + source.name;
    return v;
  }
  const FileBytes raw(source.path);
  // A negative declared size never matches, and it is printed signed, not grouped.
  const bool sizeMatches = head.declaredSize >= 0 && static_cast<uint64_t>(head.declaredSize) == raw.Size();
  const std::string sizeNote = "declared " + (head.declaredSize >= 0 ? GroupedNumber(static_cast<uint64_t>(head.declaredSize)) : std::to_string(head.declaredSize)) + ", " + source.name + " has " +
                               GroupedNumber(raw.Size()) + " bytes" + (sizeMatches ? "" : " (DIFFERENT)");
  // The expanded bytes are compared with the raw file as they come.
  uint64_t through = 0;
  bool parted = false;
  std::vector<uint8_t> wanted;
  // Called by TestExpansion for each expanded piece. `through` ends at the first differing byte,
  // or at the raw file's end when the expansion runs past it, and once the streams part every
  // later piece is ignored. With a 100-byte raw file and 64-byte pieces: the first piece brings
  // `through` to 64, the second compares 36 bytes, reaches 100 and is marked parted.
  auto compare = [&](const uint8_t* piece, size_t n) {
    if (parted) return;
    // The inner min keeps the subtraction from wrapping once `through` has reached the raw size.
    const size_t common = static_cast<size_t>(std::min<uint64_t>(n, raw.Size() - std::min(raw.Size(), through)));
    wanted.resize(common);
    raw.ReadAt(through, wanted.data(), common);
    const auto where = std::mismatch(piece, piece + common, wanted.data());
    through += static_cast<uint64_t>(where.first - piece);
    parted = where.first != piece + common || common < n;
  };
  uint64_t expanded = 0;
  try {
    const ExpansionCheck check = TestExpansion(file, at, size, "resource " + row.StoredName(), compare);
    // Trailing bytes after the stream make this a failure here, whereas VerifyRow only warns about
    // them.
    if (check.trailing) throw std::runtime_error(TrailingText("resource " + row.StoredName(), check.trailing));
    expanded = check.expanded;
  } catch (const std::runtime_error& e) {
    v.text = std::string(e.what()) + "; " + sizeNote;
    return v;
  }
  std::string diff;
  if (parted || expanded != raw.Size()) {
    std::string sizes;
    if (expanded != raw.Size())
      sizes = "; the expanded resource has " + GroupedNumber(expanded) + " bytes, " + source.name + " " +
              GroupedNumber(raw.Size());
    diff = "the expanded resource differs from " + source.name + " at byte " + GroupedNumber(through) + sizes;
  }
  // A matching expansion still fails when the head's declared size is not the raw file's size.
  if (diff.empty() && !sizeMatches) diff = "the declared size is not the raw file's";
  v.ok = diff.empty();
  v.text = v.ok ? GroupedNumber(size) + " bytes expand to " + source.name + " (" + sizeNote + "; " +
                      SavedPercent(raw.Size(), size) + " saved)"
               : diff + "; " + sizeNote;
  return v;
}

// Fails when there is no resource or more than one (one per language). A single resource in a
// non-neutral language gives only a warning.
RowVerdict VerifyRow(const ByteSource& file, const SetRow& row, const std::vector<const pe::ResourceLocation*>& entries,
                     const RowSource* source,
                     const RowProblem* problem, const ByteSource* checked,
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
  // Reads at most the head's size; a shorter resource simply fails ParseContainerHead.
  const std::vector<uint8_t> headBytes =
      file.ReadAt(entry.fileOffset, static_cast<size_t>(std::min<uint64_t>(size, ContainerHeadSize)));
  ContainerHead head;
  const bool hasHead = ParseContainerHead(headBytes.data(), headBytes.size(), head);
  if (source->kind == SourceKind::Staged) {
    const std::string diff = CompareRange(file, entry.fileOffset, size, FileBytes(source->path), "the resource", source->name);
    v.text = diff.empty() ? GroupedNumber(size) + " bytes, equal to " + source->name : diff;
    // A byte difference, or a row that is not compressed, settles the verdict here.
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
    // When the build already checked these bytes, the expansion test is skipped.
    if (!checked) {
      try {
        const ExpansionCheck check = TestExpansion(file, entry.fileOffset, size, "resource " + row.StoredName());
        if (check.trailing) warnings.push_back(TrailingText(row.LabelWith(source->name), check.trailing) +
                                               ", which the bootstrap ignores");
      } catch (const std::runtime_error& e) {
        v.text = std::string(e.what()) + " (" + source->name + " is damaged)";
        return v;
      }
    }
    v.ok = true;
    // `head` is the one parsed above, which hasHead guarantees.
    v.text += " and expands to its declared " + GroupedNumber(static_cast<uint64_t>(head.ExpandedSize())) + " bytes";
    return v;
  }
  // Used for a raw source when the build kept the compression it checked.
  if (checked) {
    // The bytes the build expanded and compared with the raw file while the
    // other rows were still compressing: equal bytes expand equally.
    const std::string diff =
        CompareRange(file, entry.fileOffset, size, *checked, "the resource", "the checked compression of " + source->name);
    v.ok = diff.empty();
    v.text = v.ok ? GroupedNumber(size) + " bytes, equal to the compression of " + source->name +
                        " checked by expansion (" + SavedPercent(source->size, size) + " saved)"
                  : diff;
    return v;
  }
  return ExpandAndCompare(row, file, entry.fileOffset, size, *source);
}

}  // namespace

// Counts the verdicts that are ok.
size_t Verification::Matched() const {
  size_t n = 0;
  for (const auto& r : rows) n += r.ok ? 1 : 0;
  return n;
}

// Treats the whole of `packed` as the resource, from offset 0.
RowVerdict VerifyPackedRow(const SetRow& row, const ByteSource& packed, const RowSource& source) {
  return ExpandAndCompare(row, packed, 0, packed.Size(), source);
}

// Turns pe::PeError into std::runtime_error with a message naming the file.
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

// A folder problem that belongs to no row stops verification before the file is read.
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
    // Gathers every language's resource under the name so that VerifyRow can report duplicates.
    for (const auto& r : resources)
      if (r.shape.type == type && r.shape.name == name) entries.push_back(&r);
    const RowSource* source = folder.SourceOf(row);
    const auto packed = checked.find(&row);
    // Checked bytes are passed only when the row has a source.
    const ByteSource* checkedBytes = source && packed != checked.end() ? packed->second : nullptr;
    result.rows.push_back(VerifyRow(file, row, entries, source, folder.ProblemOf(row), checkedBytes, result.warnings));
  }
  return result;
}

std::string VerdictLine(const RowVerdict& v) {
  return RowPrefix(*v.row) + (v.ok ? "ok: " : "MISMATCH: ") + v.text;
}
