// A record of a run's state that its owner binds for as long as it lives,
// reached by the code of its layer through one pointer.  Code that runs
// with no owner (a layer's unit tests, a fuzzer) gets a record of its own,
// made and bound on first use.  The run-state records of the options,
// specs and driver layers are reached this way.
//
// A record that holds the records of lower layers says so with members
// `bind_parts()` and `unbind_parts()`: they run whenever the record is
// bound or its binding ends, so that every layer sees the same run.
#pragma once

namespace velk {

template <typename Record>
class bound_record {
public:
  // The bound record.  Inline: a load and a test.
  Record& get() {
    if (bound_ == nullptr) [[unlikely]]
      return own();
    return *bound_;
  }

  void bind(Record& record) {
    bound_ = &record;
    if constexpr (requires { record.bind_parts(); })
      record.bind_parts();
  }

  // Ends the binding of `record`, if it is the bound one.
  void unbind(const Record& record) {
    if (bound_ != &record)
      return;
    bound_ = nullptr;
    if constexpr (requires { record.unbind_parts(); })
      record.unbind_parts();
  }

  // Replaces the contents of the record in use with those of a new run; it
  // stays bound, and so do its parts.
  void fresh() { get() = Record{}; }

private:
  // Out of line, so that the load and the test are all that `get()` puts
  // where it is called.
  [[gnu::noinline, gnu::cold]] Record& own() {
    static Record record;
    bind(record);
    return record;
  }

  // Constant-initialised: a binding made by another object's initialiser
  // is never overwritten.
  Record* bound_ = nullptr;
};

} // namespace velk
