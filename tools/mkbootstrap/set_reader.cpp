/*
 * Decides whether a file's bytes are an installation set, checking in stages that each throw
 * std::runtime_error with the reason. The program kind comes first, then the PE image, the
 * resource tree, whether any row-type resource exists at all, and finally each row's resource in
 * the table's order. Faults found across the rows are collected first, and only the first
 * non-empty kind among missing, doubled and damaged is thrown. The rows of the result point into
 * its own resources vector.
 */
#include "set_reader.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "format/container_head.h"
#include "pe/program_kind.h"
#include "stub_recognition.h"

namespace {

std::runtime_error NotASet(const std::string& label, const std::string& why) {
  return std::runtime_error(label + " is not a set: " + why);
}

std::runtime_error DamagedSet(const std::string& label, const std::string& why) {
  return std::runtime_error(label + " is a damaged set: " + why);
}

// {"a", "b"} gives "a, b"; an empty list gives "".
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// Why a compressed row's bytes have no usable head; "" when they have one.
std::string HeadFault(const std::vector<uint8_t>& data, ContainerHead& head) {
  // Checks run in order: enough bytes for a head, then the "!HZL" head itself, then a non-negative
  // declared size. The head is filled for the caller.
  if (data.size() < static_cast<size_t>(ContainerHeadSize))
    return std::to_string(data.size()) + " bytes, too few for a \"!HZL\" head";
  if (!ParseContainerHead(data.data(), data.size(), head)) return "it does not begin with \"!HZL\"";
  if (head.declaredSize < 0) return "its head declares a negative size (" + std::to_string(head.declaredSize) + ")";
  return "";
}

}  // namespace

SetFile ReadSetFile(std::vector<uint8_t> bytes, const std::string& label) {
  // What kind of program first: a DLL or a 64-bit image is told as such,
  // not as a set with faults.
  const pe::ProgramInspection kind = pe::InspectProgram(bytes);
  // Any kind other than an x86 Windows GUI program is rejected before the image is parsed, with
  // the kind's own description.
  if (kind.kind != pe::ProgramKind::kWindowsGuiX86) throw NotASet(label, "it is " + kind.description);
  std::unique_ptr<SetFile> read;
  try {
    // The bytes move into the image, so `bytes` is empty from here on.
    read.reset(new SetFile{pe::PeImage(std::move(bytes)), {}, {}});
  } catch (const pe::PeError& e) {
    throw NotASet(label, std::string("it is no readable Windows executable: ") + e.what());
  }
  SetFile& set = *read;
  try {
    set.resources = pe::ReadResources(set.image);
  } catch (const pe::PeError& e) {
    throw DamagedSet(label, std::string("its resources cannot be read: ") + e.what());
  }
  const auto& rows = SetRows();
  // Every row is looked up under the first row's type, not under its own row.type.
  const pe::ResourceName rowType = pe::ResourceName::Named(rows.front().type);
  bool anyRow = false;
  for (const auto& e : set.resources) anyRow = anyRow || e.type == rowType;
  if (!anyRow) {
    bool isStub = true;
    try {
      // Only pe::PeError counts as "not the stub"; any other exception escapes.
      CheckBootstrapStub(set.image);
    } catch (const pe::PeError&) {
      isStub = false;
    }
    throw NotASet(label, isStub ? "it is the bootstrap stub without rows"
                                : "it is a Windows program with none of the set's " +
                                      rows.front().StoredType() + " resources");
  }
  std::vector<std::string> missing, doubled, damaged;
  for (const SetRow& row : rows) {
    // The entries point into set.resources. The vector's buffer survives when the SetFile is moved
    // out, but a copy would leave them pointing at the old one.
    const auto entries = pe::FindResources(set.resources, rowType, pe::ResourceName::Named(row.resource));
    if (entries.empty()) {
      missing.push_back(row.Label());
      continue;
    }
    if (entries.size() > 1) {
      doubled.push_back(row.Label());
      continue;
    }
    // declaredSize stays 0 for a row that is not compressed.
    SetRowResource found{&row, entries[0], 0};
    if (row.Compressed()) {
      ContainerHead head;
      const std::string fault = HeadFault(entries[0]->data, head);
      if (!fault.empty()) {
        damaged.push_back(row.Label() + ": " + fault);
        continue;
      }
      found.declaredSize = head.ExpandedSize();
    }
    set.rows.push_back(found);
  }
  // Only the first non-empty kind is reported, checked in this order: missing, doubled, damaged.
  if (!missing.empty()) throw DamagedSet(label, "rows missing: " + Joined(missing));
  if (!doubled.empty())
    throw DamagedSet(label, "rows held in more than one language, of which the lookup may find any: " + Joined(doubled));
  if (!damaged.empty()) throw DamagedSet(label, "compressed rows with damaged heads: " + Joined(damaged));
  // `set` is a reference, so std::move is needed to move out of the heap object rather than copy
  // it.
  return std::move(set);
}
