// The hostile user's plant on the way to a folder root keeps for itself: in a folder of the
// second user's, a link to the third user's folder and a link to a name missing there. Both
// folders are open to all, so that only the program's own refusal keeps root from making
// anything there. Owners are numbers, which need no account; only root can make the plant.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kz4test {

class LinkOnTheWay {
 public:
  static constexpr uid_t kSecondUser = 4242;
  static constexpr uid_t kThirdUser = 4343;

  // Makes the plant beside the other entries of `folder`; Made tells whether it all went.
  explicit LinkOnTheWay(const std::filesystem::path& folder)
      : m_second(folder / "second"), m_third(folder / "third") {
    m_made = MakeFolder(m_second, kSecondUser) && MakeFolder(m_third, kThirdUser) &&
             MakeLink(m_third, Linked()) && MakeLink(m_third / "new", Dangling());
  }

  bool Made() const { return m_made; }
  // The second user's folder, which root must not make anything in either.
  const std::filesystem::path& Second() const { return m_second; }
  // Leads into the third user's folder.
  std::filesystem::path Linked() const { return m_second / "link"; }
  // Leads to a name missing in the third user's folder.
  std::filesystem::path Dangling() const { return m_second / "dangling"; }
  // True while nothing was made in the third user's folder.
  bool ThirdUntouched() const {
    std::error_code error;
    return std::filesystem::is_empty(m_third, error) && !error;
  }

 private:
  static bool MakeFolder(const std::filesystem::path& path, uid_t owner) {
    std::error_code error;
    return std::filesystem::create_directories(path, error) && ::chown(path.c_str(), owner, owner) == 0 &&
           ::chmod(path.c_str(), 0777) == 0;
  }
  static bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0 && ::lchown(link.c_str(), kSecondUser, kSecondUser) == 0;
  }

  std::filesystem::path m_second;
  std::filesystem::path m_third;
  bool m_made = false;
};

}  // namespace kz4test
