#pragma once

#include <string>

namespace quellarion::testing {

// A fresh directory under the system's temporary directory, removed with its
// contents on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes text to a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& contents) const;

  private:
    std::string m_path;
};

}  // namespace quellarion::testing
