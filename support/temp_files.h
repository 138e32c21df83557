// The two lists of files the driver deletes: `cleanup_list` (intermediate
// files, deleted whatever happens) and `failure_list` (outputs of the
// compilation or link in progress, deleted when it fails).
//
// The signal handler walks these lists asynchronously, so a list only ever
// grows at its front and is emptied by resetting its head; nodes are never
// unlinked or freed while the process runs.
//
// An output on the failure list often names a file the user already has
// (`-o prog`): it may only be deleted once a program that could have
// written it has been started.  Such a list deletes only its "armed"
// names, those noted before the last arm(); the driver arms the failure
// list as it starts each command group, and never under -###.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velk {

class temp_file_list {
public:
  // A list made with `needs_arming` deletes only armed names; any other
  // list deletes every name it holds.
  explicit temp_file_list(bool needs_arming = false)
      : needs_arming_(needs_arming) {}

  // Adds a copy of `name` at the front unless the list already holds it.
  void note(std::string_view name);
  bool contains(std::string_view name) const;
  // Takes `name` off the list: it is no longer deleted, and may be noted
  // again.  The node stays in place (the list is never spliced); a flag
  // tells the walks to pass it by.
  void drop(std::string_view name);
  // Calls remove_if_regular on every name that may be deleted (see
  // deletable), newest first.  Safe in a signal handler: it neither
  // allocates nor frees.
  void remove_all() const;

  // Arms every name noted so far; names noted later wait for the next
  // call.  Safe in a signal handler's sight: one atomic store.
  void arm() { armed_below_.store(storage_.size(), std::memory_order_release); }
  // Whether `name` is listed and would be deleted now.
  bool deletable(std::string_view name) const;
  // Empties the list.  Safe in a signal handler: the index below is left
  // as it is, and the new generation tells its entries apart.
  void forget() {
    head_.store(nullptr, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  bool empty() const {
    return head_.load(std::memory_order_acquire) == nullptr;
  }

  template <typename Visit>
  void for_each(Visit visit) const {
    for (const node* n = head_.load(std::memory_order_acquire); n; n = n->next)
      if (!n->dropped.load(std::memory_order_acquire))
        visit(n->name);
  }
  // The same walk over the names that may be deleted now.
  template <typename Visit>
  void for_each_deletable(Visit visit) const {
    for (const node* n = head_.load(std::memory_order_acquire); n; n = n->next)
      if (!n->dropped.load(std::memory_order_acquire) && armed(*n))
        visit(n->name);
  }

private:
  struct node {
    node(std::string_view n, const node* nx, unsigned g, std::size_t s)
        : name(n), next(nx), generation(g), serial(s) {}
    std::string name;
    const node* next;
    unsigned generation; // of the list when the node was added
    std::size_t serial;  // its place in storage_: the order of noting
    mutable std::atomic<bool> dropped{false};
  };
  bool armed(const node& n) const {
    return !needs_arming_ ||
           n.serial < armed_below_.load(std::memory_order_acquire);
  }
  bool needs_arming_;
  // The nodes noted before the last arm() (serial below it) are armed.
  std::atomic<std::size_t> armed_below_{0};
  std::deque<node> storage_; // stable addresses for the nodes
  std::atomic<const node*> head_{nullptr};
  std::atomic<unsigned> generation_{0};
  // The newest node of each name, so that noting a name does not walk the
  // list: a compilation of many inputs notes a few names for each.  Only
  // note() changes it, never a signal handler.
  std::unordered_map<std::string_view, const node*> newest_;
};

temp_file_list& cleanup_list();
temp_file_list& failure_list();

// Records `name` on the requested lists.
void note_temp_file(std::string_view name, bool on_cleanup, bool on_failure);

// Arms the failure list (see temp_file_list::arm): called once a program
// that may write its outputs has been started.
void arm_failure_files();

// Deletes `name` only when it exists and is a regular file, judged on the
// path itself: a symbolic link, a device, a FIFO or a directory is left
// alone, and so is whatever a link points to.  Returns 0, or the error number
// of a failed deletion.  Async-signal-safe.
int remove_if_regular(const char* name);

// Reports a failed deletion; set by the driver once diagnostics are ready.
// Called only outside signal handlers.
using removal_failure_hook = void (*)(const std::string& name, int error);
void set_removal_failure_hook(removal_failure_hook hook);

// Deletes every cleanup file and empties the list.
void remove_cleanup_files();
// Deletes every armed failure file; the list is kept.
void remove_failure_files();
// Empties the failure list without deleting anything.
void forget_failure_files();

// Marks the outputs still on the failure list as good: the run has ended
// well, and no exit handler deletes them.  A signal that ends the process
// before it is gone still deletes them, since its parent then sees the run
// fail (and must not find a program newer than its sources).
void settle_failure_files();

// The exit-handler form: deletes the failure files (unless settled), then
// the cleanup files, and empties the lists it deleted, without reporting.  A
// run that reaches its final actions has settled the failure list there
// (deleted after errors, settled otherwise), so whatever is still listed at
// exit otherwise belongs to a step that never finished: a fatal or internal
// error ended the run while that step's outputs were half written.
void remove_files_at_exit();

// The signal-handler form of the two deletions: no reporting.
void remove_files_on_signal();

} // namespace velk
