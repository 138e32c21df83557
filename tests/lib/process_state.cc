/*
 * Each class records the current state in its constructor and puts it back in its destructor: an
 * environment variable through setenv or unsetenv, the working directory through chdir, and the
 * environ pointer by plain assignment. scoped_environ keeps the strings and the pointer array it
 * installs as members, so environ points into them until it is restored.
 */
#include "tests/lib/process_state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace velk::test {

scoped_env::scoped_env(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str()))
    saved_ = old;
  if (value)
    set(*value);
  else
    unset();
}

scoped_env::~scoped_env() {
  if (saved_)
    set(*saved_);
  else
    unset();
}

void scoped_env::set(const std::string& value) {
  setenv(name_.c_str(), value.c_str(), 1);
}

void scoped_env::unset() {
  unsetenv(name_.c_str());
}

scoped_cwd::scoped_cwd(const std::string& dir) {
  char* here = getcwd(nullptr, 0);
  if (here == nullptr)
    throw std::runtime_error(std::string("getcwd: ") + std::strerror(errno));
  saved_ = here;
  std::free(here);
  if (chdir(dir.c_str()) != 0)
    throw std::runtime_error("chdir " + dir + ": " + std::strerror(errno));
}

scoped_cwd::~scoped_cwd() {
  if (chdir(saved_.c_str()) != 0)
    std::abort(); // every later test would run in the wrong place
}

scoped_environ::scoped_environ(std::initializer_list<std::string_view> entries)
    : strings_(entries.begin(), entries.end()), saved_(environ) {
  // array_ holds pointers into strings_, so strings_ must not grow after this loop.
  for (std::string& entry : strings_)
    array_.push_back(entry.data());
  array_.push_back(nullptr);
  environ = array_.data();
}

scoped_environ::~scoped_environ() {
  environ = saved_;
}

} // namespace velk::test
