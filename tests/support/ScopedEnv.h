// Sets (or, with nothing, removes) an environment variable while the object lives, so a test
// can change a library setting and leave the process as it found it.
#pragma once

#include <optional>
#include <string>

namespace kz4test {

// Sets (or, with nothing, removes) an environment variable while the object lives.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_saved;
};

}  // namespace kz4test
