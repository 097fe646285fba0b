#pragma once
// A test double that stands in for one of the program's test seams (the
// working memory's allocator, the file layer) for its lifetime: it installs
// the seam's table of functions when made and the program's own again when
// gone, and those plain functions reach the double through Installed().
// One at a time per seam. Not copyable: a copy would restore the seam twice.

namespace hzltest {

template <typename Double, typename Table, void (*kInstall)(const Table*)>
class InstalledSeam {
 public:
  InstalledSeam(const InstalledSeam&) = delete;
  InstalledSeam& operator=(const InstalledSeam&) = delete;

 protected:
  explicit InstalledSeam(const Table& table) {
    installed_ = static_cast<Double*>(this);
    kInstall(&table);
  }
  ~InstalledSeam() {
    kInstall(nullptr);
    installed_ = nullptr;
  }
  static Double& Installed() { return *installed_; }

 private:
  static inline Double* installed_ = nullptr;
};

}  // namespace hzltest
