// What a test changes in its own process and must give back: environment
// variables and the working directory.  Each is restored when the object
// goes, whatever ends the test.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::test {

// Sets (or, given none, unsets) one environment variable for as long as
// the object lives; then the variable has its old value again, or is unset
// again.  set() and unset() change it meanwhile.
class scoped_env {
public:
  scoped_env(std::string name, std::optional<std::string> value);
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;
  ~scoped_env();

  void set(const std::string& value);
  void unset();

private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Changes the working directory for as long as the object lives.  Throws
// when the directory cannot be entered.
class scoped_cwd {
public:
  explicit scoped_cwd(const std::string& dir);
  scoped_cwd(const scoped_cwd&) = delete;
  scoped_cwd& operator=(const scoped_cwd&) = delete;
  ~scoped_cwd();

private:
  std::string saved_;
};

// Makes `environ` an array of exactly `entries`, in their order (names
// twice, entries without "=" and the like included), for as long as the
// object lives; then the process's own array is `environ` again.
class scoped_environ {
public:
  explicit scoped_environ(std::initializer_list<std::string_view> entries);
  scoped_environ(const scoped_environ&) = delete;
  scoped_environ& operator=(const scoped_environ&) = delete;
  ~scoped_environ();

private:
  std::vector<std::string> strings_;
  std::vector<char*> array_;
  char** saved_;
};

} // namespace velk::test
