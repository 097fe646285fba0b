#pragma once
// A work file: a file made under a name of its own beside where it is to end
// up, that becomes the output only by a rename once complete. From the
// moment it exists until it is renamed or removed its name is registered
// with the interrupt clean-up (interrupt_cleanup.h), and making, renaming and
// removing it happen with interrupts held, so no interrupt falls between the
// file's change and its registration. Every other way out removes it: a
// failed rename, Discard, the destructor.
//
// How a file is made, renamed and removed is the caller's, since the tools
// spell paths differently on Windows (the system's code page, UTF-8); this
// class owns when each happens and what an interrupt removes meanwhile.

#include <functional>
#include <string>

class WorkFile {
 public:
  // `remove` deletes a file by its path; it is called on the work file only.
  explicit WorkFile(std::function<void(const std::string&)> remove) : remove_(std::move(remove)) {}
  ~WorkFile() { Discard(); }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Makes the work file `path` by `create`, which makes a file only where
  // nothing is named so and says whether it did. Removes one held before.
  bool Create(const std::string& path, const std::function<bool(const std::string&)>& create);

  // Makes the work file under one of the names `folder` + `prefix` + a
  // random number below a million + `suffix`, trying names while `create`
  // fails because the name is `taken` (false: the folder refuses, which no
  // other name changes).
  bool CreateNumbered(const std::string& folder, const std::string& prefix, const std::string& suffix,
                      const std::function<bool(const std::string&)>& create,
                      const std::function<bool(const std::string&)>& taken);

  // Gives the work file its final name by `rename`, which says whether it
  // did. Either way the file is no longer this object's: one not renamed is
  // removed. False without a work file.
  bool Publish(const std::function<bool(const std::string& work)>& rename);

  // Removes the work file, if there is one.
  void Discard();

  bool Exists() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::function<void(const std::string&)> remove_;
  std::string path_;  // "" for none
};
