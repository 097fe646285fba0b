/*
 * Refuses an OUT that would destroy an input. It first compares OUT's file identity with each
 * input's, which only works once OUT exists. It then compares the identity of OUT's folder with
 * the product folder's, which also works for an OUT not made yet.
 */
#include "output_guard.h"

#include <filesystem>
#include <stdexcept>

#include "tool_platform.h"

namespace fs = std::filesystem;

void RefuseOutputAmongInputs(const std::string& out, const std::string& productFolder,
                             const std::vector<BuildInput>& inputs) {
  FileIdentity outId;
  if (IdentifyFile(out, outId)) {
    for (const BuildInput& input : inputs) {
      FileIdentity inId;
      if (IdentifyFile(input.path, inId) && inId == outId)
        throw std::runtime_error(out + " is " + input.what + (input.path == out ? "" : " (" + input.path + ")") +
                                 ", which the build reads; write the set to another file");
    }
  }
  if (productFolder.empty()) return;
  fs::path folder = fs::u8path(out).parent_path();
  // A bare name such as set.exe has an empty parent path, so the current folder stands for it.
  if (folder.empty()) folder = ".";
  FileIdentity folderId, productId;
  if (IdentifyFile(folder.u8string(), folderId) && IdentifyFile(productFolder, productId) && folderId == productId)
    throw std::runtime_error(out + " lies in the product folder " + productFolder +
                             ", where the next build would take it for a file of the product; write the set "
                             "to another folder");
}
