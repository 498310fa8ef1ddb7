// A fault table keyed by call name, for stand-ins whose calls fail by name
// alone: a fault answers its value for the next `count` calls (-1: until
// cleared), after letting `skip` calls through first.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tzsim {

template <class Value>
class NamedFaults {
 public:
  explicit NamedFaults(std::vector<std::string> names) : names_(std::move(names)) {}

  const std::vector<std::string>& names() const { return names_; }

  bool known(const std::string& call) const {
    for (const std::string& n : names_)
      if (n == call) return true;
    return false;
  }

  bool set(const std::string& call, Value value, int count, unsigned skip) {
    if (count == 0 || !known(call)) return false;
    std::lock_guard<std::mutex> g(lock_);
    faults_[call] = Fault{value, count, skip};
    return true;
  }

  bool clear(const std::string& call) {
    if (!known(call)) return false;
    std::lock_guard<std::mutex> g(lock_);
    faults_.erase(call);
    return true;
  }

  void clear_all() {
    std::lock_guard<std::mutex> g(lock_);
    faults_.clear();
  }

  // True, with the fault's value, when this call of `call` is to fail.
  bool take(const char* call, Value& value) {
    std::lock_guard<std::mutex> g(lock_);
    if (faults_.empty()) return false;
    auto it = faults_.find(call);
    if (it == faults_.end()) return false;
    if (it->second.skip > 0) {
      --it->second.skip;
      return false;
    }
    value = it->second.value;
    if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
    return true;
  }

 private:
  struct Fault {
    Value value{};
    int remaining = -1;
    unsigned skip = 0;
  };

  const std::vector<std::string> names_;
  std::mutex lock_;
  std::map<std::string, Fault> faults_;
};

}  // namespace tzsim
