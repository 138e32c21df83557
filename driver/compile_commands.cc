#include "driver/compile_commands.h"

#include "diagnostics/diagnostic.h"
#include "driver/command_line.h"
#include "driver/run_state.h"
#include "specs/switch_matching.h"
#include "specs/switches.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/json_reader.h"
#include "support/locked_update.h"
#include "support/paths.h"
#include "support/quoting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

// How long a run waits for the database's lock before it gives up on
// recording: far longer than any number of updates queued behind one
// another takes, so only a hung holder makes a run give up.
constexpr unsigned lock_timeout_seconds = 60;

// ---- The database on disk
//
// The database is updated in place, so that an update costs the same for
// ten entries and for fifty thousand.  Velk++ lays the array out as
//
//   [
//   {entry}<room>
//   ,{entry}<room>
//   <white space kept for entries to come>]
//
// Each entry lies in a slot: its JSON text followed by spaces, room to
// change of an eighth of its length and 16 bytes.  A rebuild whose entry
// fits its slot (always when its command is unchanged) is written over it;
// a new entry is written, with the comma before it, into the white space
// kept before the closing "]", which is moved on by 64 KiB first when that
// has run out.  An entry that has outgrown its slot is moved there too:
// its old slot is blanked together with its comma first, then the entry is
// appended, so that between the two writes (for a reader, or for good when
// the run is killed) the file lacks the entry, never holds it twice.
// Every change is one write of whole JSON values and white space, so the
// file is a complete array after each.  A slot is placed so that its
// write stays within one 4 KiB page, the unit in which the system copies a
// write into the file, so that a run killed during it never leaves it half
// made; only moving the "]" (and blanking a first element, whose comma
// comes after it) may take more, and the log below mends those.  Blanked
// space is given back by writing the whole file anew once it is half the
// file.
//
// No reader sees a change half made either: the changes are made in place
// only under a write lease on the database (support/locked_update.h),
// which the system grants only while nobody else has the file open and
// which makes anyone who opens it meanwhile wait until they are made.
// When someone has it open (an editor reading it) or no lease is granted,
// the changed file is written beside it and renamed over it, so that the
// reader keeps the complete file it opened; that costs a read and a write
// of the whole file.  Where not even that can be done (a directory that
// cannot be written, a file of another user in a sticky directory), the
// changes are made in place all the same, and so they are in a file of
// several names (hard links), which renaming would part.
//
// Runs take turns under the lock of the index (below), a file that is
// never renamed, so that a run waiting for its turn does not hold the
// database open and deny the lease.  A run also holds the database's own
// lock while it works, so that runs of an older velk++, which lock only
// that, and runs that cannot open the index take turns with it too.
//
// The index beside the database (".NAME.velk-index") is a hash table from
// an entry's key to its slot, checked against the slot's text before use.
// It records the database's identity, size and time of change after the
// last update: a file changed by anything else, or an index that is
// missing, damaged or marked unfinished, is rebuilt from the database (a
// read of the whole, as every update used to make).  An update first marks
// the index unfinished, then writes the changes it will make to the
// database into the index's log, marks the log for replay, makes the
// changes, and marks the index finished.  A run killed anywhere thus
// leaves either a database without its entry, or a log that the next run
// applies again; either way that run rebuilds the index.  Two entries with
// one key (written by another tool) are mended by a rebuild, the later one
// kept.

constexpr char index_magic[8] = {'v', 'e', 'l', 'k', 'c', 'd', 'b', '2'};

enum index_state : std::uint64_t {
  index_clean = 0,
  index_dirty = 1,
  index_replay = 2
};

struct index_header {
  char magic[8];
  std::uint64_t state;
  std::uint64_t dev, ino, size;
  std::int64_t mtime_sec, mtime_nsec;
  std::uint64_t close;     // the database's closing ']'
  std::uint64_t append_at; // where the white space before it begins
  std::uint64_t elements;  // in the array, ours and others'
  std::uint64_t used;      // buckets in use
  std::uint64_t capacity;  // buckets, a power of two
  std::uint64_t waste;     // bytes of blanked slots
};

struct index_bucket {
  std::uint64_t hash; // 0: empty, and so are the others
  std::uint64_t offset, length;
  std::uint64_t check; // of the three above: damage shows

  static std::uint64_t check_of(std::uint64_t hash, std::uint64_t offset,
                                std::uint64_t length) {
    return (hash ^ 0x5bd1e9955bd1e995u) * 0x9e3779b97f4a7c15u ^
           offset * 0xc2b2ae3d27d4eb4fu ^ length * 0x165667b19e3779f9u;
  }
  bool sound() const {
    return hash == 0 ? offset == 0 && length == 0 && check == 0
                     : check == check_of(hash, offset, length);
  }
};

// White space kept before the closing bracket for entries to come.
constexpr std::uint64_t tail_reserve = 64 * 1024;
// The unit a write is kept within where it can be: the system copies a
// write into the file a page at a time and may stop between two pages
// when the process is killed (larger pages are multiples of it).
constexpr std::uint64_t page_size = 4096;
// A database larger than this is not read.
constexpr std::uint64_t max_database_size = std::uint64_t{1} << 30;
// Blanked slots are given back once they are this much and half the file.
constexpr std::uint64_t min_compaction_waste = 256 * 1024;

const std::string_view key_members[] = {"directory", "file", "output"};

// An entry's key in one string of bytes, values decoded.
std::string key_text(std::string_view directory, std::string_view file,
                     const std::optional<std::string>& output) {
  std::string key;
  key.reserve(directory.size() + file.size() + 4 +
              (output ? output->size() : 0));
  key.append(directory);
  key += '\0';
  key.append(file);
  key += '\0';
  if (output) {
    key += 'o';
    key.append(*output);
  } else {
    key += '-';
  }
  return key;
}

// The key of an element read, or none when it lacks directory or file.
std::optional<std::string>
element_key(const json_object_array_reader::members& found) {
  if (!found[0].present || !found[1].present)
    return std::nullopt;
  std::optional<std::string> output;
  if (found[2].present)
    output = json_string_value(found[2]);
  return key_text(json_string_value(found[0]), json_string_value(found[1]),
                  output);
}

std::uint64_t key_hash(std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  return h == 0 ? 1 : h;
}

// The room a slot is given for an entry of `size` bytes.
std::uint64_t slot_size(std::uint64_t size) {
  return size + size / 8 + 16;
}

// Where a write of `size` bytes meant for `at` or after goes: on at the
// next page when it would cross into it and fits in one.
std::uint64_t within_a_page(std::uint64_t at, std::uint64_t size) {
  if (size == 0 || size > page_size ||
      at / page_size == (at + size - 1) / page_size)
    return at;
  return (at / page_size + 1) * page_size;
}

bool json_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

std::string hidden_beside(const std::string& path, std::string_view suffix) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + std::string(suffix);
}

int pwrite_all(int fd, std::string_view data, std::uint64_t offset) {
  while (!data.empty()) {
    const ssize_t n =
        pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Reads `size` bytes at `offset`, fewer at the end of the file: how many.
std::size_t pread_some(int fd, void* data, std::size_t size,
                       std::uint64_t offset) {
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool pread_all(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return pread_some(fd, data, size, offset) == size;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `file` is the run's standard input, output or error (other than
// `opened`, the descriptor the file itself was opened on).
bool standard_stream(const struct stat& file, int opened = -1) {
  for (int stream = 0; stream < 3; ++stream) {
    struct stat open_stream {};
    if (stream != opened && fstat(stream, &open_stream) == 0 &&
        same_file(open_stream, file))
      return true;
  }
  return false;
}

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         1e-9 * static_cast<double>(now.tv_nsec);
}

struct write_record {
  std::uint64_t offset;
  std::string bytes;
};

// One update of one database, under its lock.
class database_session {
public:
  database_session(std::string path, database_write_hook before_write)
      : path_(std::move(path)), before_write_(before_write) {}
  ~database_session() {
    if (lock_fd_ >= 0)
      close(lock_fd_);
    if (fd_ >= 0)
      close(fd_); // gives the locks up
  }
  database_session(const database_session&) = delete;
  database_session& operator=(const database_session&) = delete;

  database_update open_locked(double timeout_seconds);
  database_update record(std::span<const compile_command> entries);

private:
  using outcome = database_update::outcome;

  database_update load_index();
  database_update rebuild(std::uint64_t min_capacity);
  void replay_log();
  std::optional<index_bucket> bucket(std::uint64_t i);
  void set_bucket(std::uint64_t i, index_bucket b);
  // The bucket holding `key`, or the empty one where it would go; when
  // found, `length` receives the length of the entry's text.
  std::uint64_t find(const std::string& key, std::uint64_t hash, bool& found,
                     std::uint64_t& length);
  std::optional<std::uint64_t> slot_holds(const index_bucket& b,
                                          const std::string& key);
  // The file's bytes at `offset` as this update's writes leave them
  // (spaces past its end).
  std::string view(std::uint64_t offset, std::size_t size);
  // The first byte other than white space before `offset` or from
  // `offset` on, with its place, as this update's writes leave them.
  std::optional<std::pair<std::uint64_t, char>> mark_before(std::uint64_t at);
  std::optional<std::pair<std::uint64_t, char>> mark_from(std::uint64_t at);
  void append(std::string_view text, std::uint64_t& offset,
              std::uint64_t& length);
  void blank(std::uint64_t offset, std::uint64_t length);
  database_update commit();
  int apply(const std::vector<write_record>& records);
  int rewrite(const std::vector<write_record>& records);
  database_update compact();
  void about_to_write() {
    if (before_write_ != nullptr)
      before_write_(writes_made_);
    ++writes_made_;
  }
  std::uint64_t log_offset() const {
    return sizeof(index_header) + header_.capacity * sizeof(index_bucket);
  }

  std::string path_;
  database_write_hook before_write_;
  std::size_t writes_made_ = 0;
  int fd_ = -1;
  int lock_fd_ = -1;  // the index, locked: the runs' turn
  int index_fd_ = -1; // the same, when it can be written
  struct stat info_ {};
  index_header header_{};
  // Buckets read or changed in this run; all of them after a rebuild.
  std::vector<index_bucket> all_;
  bool all_loaded_ = false;
  std::vector<std::pair<std::uint64_t, index_bucket>> changed_;
  std::vector<write_record> records_;
  bool damaged_ = false; // a bucket of the index was found damaged
};

database_update database_session::open_locked(double timeout_seconds) {
  const double deadline = monotonic_seconds() + timeout_seconds;
  const auto left = [&] {
    const double seconds = deadline - monotonic_seconds();
    return seconds > 0 ? seconds : 0.0;
  };
  // Nothing is made beside a file that is to be left alone.
  if (struct stat named{}; stat(path_.c_str(), &named) == 0) {
    if (!S_ISREG(named.st_mode))
      return {outcome::not_regular};
    if (standard_stream(named))
      return {outcome::standard_stream};
    if (access(path_.c_str(), R_OK | W_OK) != 0)
      return {outcome::cannot_open, errno};
  }
  // The runs' turn: the index's lock.  Without an index to lock (a name
  // taken by something else, a directory that cannot be written), the
  // database's own lock alone keeps the turns.
  bool writable = false;
  const int error = lock_file_within(compile_commands_index_path(path_),
                                     timeout_seconds, lock_fd_, writable);
  if (error == ETIMEDOUT)
    return {outcome::lock_timeout, error};
  if (error == 0 && writable)
    index_fd_ = lock_fd_;
  for (int attempt = 0;; ++attempt) {
    // Looked at before it is opened: opening a device or a FIFO may block
    // or do something of its own.
    struct stat named {};
    if (stat(path_.c_str(), &named) == 0) {
      if (!S_ISREG(named.st_mode))
        return {outcome::not_regular};
    } else if (errno == ENOENT) {
      if (const int made = create_file(path_, "[\n]\n");
          made != 0 && made != EEXIST)
        return {outcome::cannot_open, made};
    } else {
      return {outcome::cannot_open, errno};
    }
    fd_ = open(path_.c_str(),
               O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      if ((errno == ENOENT || errno == ELOOP) && attempt < 8)
        continue; // removed or made a link meanwhile: look again
      if (errno == EWOULDBLOCK && left() > 0) {
        // A run that keeps its turn by the database's lock alone holds a
        // lease on it for a moment.
        const timespec pause{0, 200'000};
        nanosleep(&pause, nullptr);
        continue;
      }
      return {outcome::cannot_open, errno};
    }
    if (fstat(fd_, &info_) != 0)
      return {outcome::cannot_open, errno};
    if (!S_ISREG(info_.st_mode))
      return {outcome::not_regular};
    if (standard_stream(info_, fd_))
      return {outcome::standard_stream};
    if (const int locked = lock_within(fd_, left()); locked != 0)
      return {locked == ETIMEDOUT ? outcome::lock_timeout
                                  : outcome::cannot_lock,
              locked};
    // Ours only if the name still leads to the file locked: a run that
    // wrote the database anew renamed another file over it.
    if (stat(path_.c_str(), &named) == 0 && same_file(named, info_) &&
        fstat(fd_, &info_) == 0)
      return {};
    close(fd_);
    fd_ = -1;
    if (attempt >= 1000)
      return {outcome::cannot_lock, EAGAIN};
  }
}

std::optional<index_bucket> database_session::bucket(std::uint64_t i) {
  for (auto it = changed_.rbegin(); it != changed_.rend(); ++it)
    if (it->first == i)
      return it->second;
  if (all_loaded_)
    return all_[i];
  index_bucket b{};
  if (!pread_all(index_fd_, &b, sizeof b,
                 sizeof(index_header) + i * sizeof(index_bucket)))
    return std::nullopt;
  return b;
}

void database_session::set_bucket(std::uint64_t i, index_bucket b) {
  b.check = index_bucket::check_of(b.hash, b.offset, b.length);
  if (all_loaded_)
    all_[i] = b;
  else
    changed_.emplace_back(i, b);
}

std::string database_session::view(std::uint64_t offset, std::size_t size) {
  std::string bytes(size, ' ');
  pread_some(fd_, bytes.data(), size, offset);
  for (const write_record& r : records_) {
    const std::uint64_t from = std::max(offset, r.offset);
    const std::uint64_t to =
        std::min<std::uint64_t>(offset + size, r.offset + r.bytes.size());
    if (from < to)
      bytes.replace(static_cast<std::size_t>(from - offset),
                    static_cast<std::size_t>(to - from), r.bytes,
                    static_cast<std::size_t>(from - r.offset),
                    static_cast<std::size_t>(to - from));
  }
  return bytes;
}

std::optional<std::pair<std::uint64_t, char>>
database_session::mark_before(std::uint64_t at) {
  constexpr std::uint64_t chunk = 256;
  while (at > 0) {
    const std::uint64_t from = at > chunk ? at - chunk : 0;
    const std::string bytes = view(from, static_cast<std::size_t>(at - from));
    for (std::size_t i = bytes.size(); i-- > 0;)
      if (!json_space(bytes[i]))
        return std::pair{from + i, bytes[i]};
    at = from;
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, char>>
database_session::mark_from(std::uint64_t at) {
  constexpr std::uint64_t chunk = 256;
  for (; at <= header_.close; at += chunk) {
    const std::string bytes = view(at, chunk);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (!json_space(bytes[i]))
        return std::pair{at + i, bytes[i]};
  }
  return std::nullopt;
}

std::optional<std::uint64_t>
database_session::slot_holds(const index_bucket& b, const std::string& key) {
  if (b.length == 0 || b.length > max_database_size ||
      b.offset + b.length > header_.close)
    return std::nullopt;
  std::string text =
      "[" + view(b.offset, static_cast<std::size_t>(b.length)) + "]";
  std::optional<std::string> found;
  std::uint64_t length = 0;
  int count = 0;
  json_object_array_reader reader(text, key_members);
  if (!reader.read([&](const json_array_element& where,
                       const json_object_array_reader::members& m) {
        ++count;
        found = element_key(m);
        length = where.end - where.begin;
      }) ||
      count != 1 || found != key || text[1] != '{')
    return std::nullopt;
  return length;
}

std::uint64_t database_session::find(const std::string& key, std::uint64_t hash,
                                     bool& found, std::uint64_t& length) {
  found = false;
  const std::uint64_t mask = header_.capacity - 1;
  std::uint64_t i = hash & mask;
  // A damaged index may have no empty bucket: then one is taken over, and
  // the entry it held is found again when the index is rebuilt.
  for (std::uint64_t probes = 0; probes < header_.capacity;
       ++probes, i = (i + 1) & mask) {
    const std::optional<index_bucket> b = bucket(i);
    if (b && !b->sound()) {
      damaged_ = true;
      return i;
    }
    if (!b || b->hash == 0)
      return i;
    if (b->hash == hash)
      if (const std::optional<std::uint64_t> held = slot_holds(*b, key)) {
        found = true;
        length = *held;
        return i;
      }
  }
  return i;
}

database_update database_session::load_index() {
  // Without an index that can be written (a directory that cannot be
  // written, a name taken by something else, another user's index), every
  // update reads the whole database.
  if (index_fd_ < 0)
    return rebuild(0);
  struct stat index_info {};
  if (fstat(index_fd_, &index_info) == 0 && index_info.st_size == 0)
    fchmod(index_fd_, info_.st_mode & 0666); // new: as shared as the database

  bool valid = pread_all(index_fd_, &header_, sizeof header_, 0) &&
               std::memcmp(header_.magic, index_magic, sizeof index_magic) == 0;
  if (valid && header_.state == index_replay) {
    replay_log();
    valid = false;
  }
  valid = valid && header_.state == index_clean &&
          header_.dev == static_cast<std::uint64_t>(info_.st_dev) &&
          header_.ino == static_cast<std::uint64_t>(info_.st_ino) &&
          header_.size == static_cast<std::uint64_t>(info_.st_size) &&
          header_.mtime_sec == info_.st_mtim.tv_sec &&
          header_.mtime_nsec == info_.st_mtim.tv_nsec &&
          header_.capacity >= 16 &&
          (header_.capacity & (header_.capacity - 1)) == 0 &&
          header_.used < header_.capacity && header_.close < header_.size &&
          header_.append_at <= header_.close;
  if (valid) {
    char close_bracket = 0;
    valid = pread_all(fd_, &close_bracket, 1, header_.close) &&
            close_bracket == ']';
  }
  return valid ? database_update{} : rebuild(0);
}

void database_session::replay_log() {
  const std::uint64_t db_size = static_cast<std::uint64_t>(info_.st_size);
  if (header_.dev != static_cast<std::uint64_t>(info_.st_dev) ||
      header_.ino != static_cast<std::uint64_t>(info_.st_ino) ||
      header_.size != db_size || header_.capacity > (std::uint64_t{1} << 32))
    return;
  std::uint64_t at = log_offset();
  std::uint64_t count = 0;
  if (!pread_all(index_fd_, &count, sizeof count, at) ||
      count > (std::uint64_t{1} << 20))
    return;
  at += sizeof count;
  std::vector<write_record> log;
  for (std::uint64_t r = 0; r < count; ++r) {
    std::uint64_t place[2];
    if (!pread_all(index_fd_, place, sizeof place, at) || place[1] > db_size ||
        place[0] > db_size - place[1])
      return;
    std::string bytes(static_cast<std::size_t>(place[1]), '\0');
    if (!pread_all(index_fd_, bytes.data(), bytes.size(), at + sizeof place))
      return;
    at += sizeof place + place[1];
    log.push_back({place[0], std::move(bytes)});
  }
  apply(log);
  fstat(fd_, &info_);
}

database_update database_session::rebuild(std::uint64_t min_capacity) {
  if (static_cast<std::uint64_t>(info_.st_size) > max_database_size)
    return {outcome::cannot_read, EFBIG};
  // As much as the file held when it was looked at: never more, whatever
  // it turns out to be.
  std::string text(static_cast<std::size_t>(info_.st_size), '\0');
  if (!text.empty() && !pread_all(fd_, text.data(), text.size(), 0))
    return {outcome::cannot_read, errno == 0 ? EIO : errno};

  struct found_element {
    json_array_element where;
    std::optional<std::string> key;
  };
  std::vector<found_element> elements;
  json_object_array_reader reader(text, key_members);
  if (!reader.read([&](const json_array_element& where,
                       const json_object_array_reader::members& m) {
        elements.push_back({where, element_key(m)});
      }))
    return {outcome::not_json, 0, reader.offset()};

  records_.clear();
  std::uint64_t capacity = 64;
  while (capacity < 2 * (elements.size() + 16) || capacity < min_capacity)
    capacity *= 2;
  header_ = index_header{};
  std::memcpy(header_.magic, index_magic, sizeof index_magic);
  header_.capacity = capacity;
  all_.assign(capacity, index_bucket{});
  all_loaded_ = true;
  changed_.clear();

  if (reader.close_offset() == std::string_view::npos) {
    // Blank: the array begins here.
    records_.push_back({0, "[\n]\n"});
    header_.close = 2;
    header_.append_at = 2;
    return {};
  }
  header_.close = reader.close_offset();
  header_.elements = elements.size();
  if (elements.empty()) {
    const std::size_t open = text.find('[');
    header_.append_at = std::min<std::uint64_t>(open + 2, header_.close);
    return {};
  }
  // A slot holds its element and the room an appended one would have been
  // given; the white space after the last is for entries to come, the
  // rest between the elements (blanked slots, pages left) is waste.
  const auto room_of = [](const json_array_element& where) {
    return std::min<std::uint64_t>(where.separator - where.begin,
                                   slot_size(where.end - where.begin) + 1);
  };
  const json_array_element& last = elements.back().where;
  header_.append_at = last.begin + room_of(last);
  std::uint64_t in_slots = 0;
  for (const found_element& element : elements)
    in_slots += room_of(element.where) + 1;
  header_.waste =
      header_.append_at > in_slots ? header_.append_at - in_slots : 0;
  // The later of two entries with one key stays; the earlier is blanked
  // with its comma.
  const std::uint64_t mask = capacity - 1;
  std::vector<std::size_t> element_of(capacity);
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const found_element& element = elements[e];
    if (!element.key)
      continue;
    const std::uint64_t hash = key_hash(*element.key);
    const std::uint64_t length = room_of(element.where);
    std::uint64_t i = hash & mask;
    for (; all_[i].hash != 0; i = (i + 1) & mask) {
      if (all_[i].hash != hash)
        continue;
      if (elements[element_of[i]].key == element.key) {
        const json_array_element& older = elements[element_of[i]].where;
        blank(older.begin, older.end - older.begin);
        break;
      }
    }
    if (all_[i].hash == 0)
      ++header_.used;
    all_[i] = {hash, element.where.begin, length,
               index_bucket::check_of(hash, element.where.begin, length)};
    element_of[i] = e;
  }
  return {};
}

void database_session::append(std::string_view text, std::uint64_t& offset,
                              std::uint64_t& length) {
  const std::uint64_t room = slot_size(text.size());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(room) + 2);
  if (header_.elements > 0)
    bytes += ',';
  const std::uint64_t comma = bytes.size();
  bytes.append(text);
  bytes.append(static_cast<std::size_t>(room - text.size()), ' ');
  bytes += '\n';
  const std::uint64_t at = within_a_page(header_.append_at, bytes.size());
  if (at + bytes.size() > header_.close) {
    // Out of room: the "]" moves on first.
    const std::uint64_t close = at + bytes.size() + tail_reserve;
    std::string moved(static_cast<std::size_t>(close - header_.close), ' ');
    moved += "]\n";
    records_.push_back({header_.close, std::move(moved)});
    header_.close = close;
  }
  offset = at + comma;
  length = room;
  header_.append_at = at + bytes.size();
  ++header_.elements;
  records_.push_back({at, std::move(bytes)});
}

void database_session::blank(std::uint64_t offset, std::uint64_t length) {
  // With the comma before it; a first element, with the one after it.
  std::uint64_t from = offset;
  std::uint64_t to = offset + length;
  if (const auto before = mark_before(offset); before && before->second == ',')
    from = before->first;
  else if (const auto after = mark_from(to); after && after->second == ',')
    to = after->first + 1;
  records_.push_back(
      {from, std::string(static_cast<std::size_t>(to - from), ' ')});
  header_.waste += to - from;
  --header_.elements;
}

database_update
database_session::record(std::span<const compile_command> entries) {
  if (const database_update loaded = load_index();
      loaded.result != outcome::recorded)
    return loaded;
  if (header_.used + entries.size() >= header_.capacity / 2)
    if (const database_update grown = rebuild(std::max<std::uint64_t>(
            header_.capacity * 2, 4 * (header_.used + entries.size())));
        grown.result != outcome::recorded)
      return grown;

  for (std::size_t n = 0; n < entries.size(); ++n) {
    const compile_command& entry = entries[n];
    std::string key = key_text(entry.directory, entry.file, entry.output);
    // Of two inputs of this run with one key, the later counts.
    bool later = false;
    for (std::size_t m = n + 1; m < entries.size() && !later; ++m)
      later = key_text(entries[m].directory, entries[m].file,
                       entries[m].output) == key;
    if (later)
      continue;
    const std::string text = format_compile_command(entry);
    const std::uint64_t hash = key_hash(key);
    bool found = false;
    std::uint64_t old_length = 0;
    const std::uint64_t i = find(key, hash, found, old_length);
    if (damaged_) {
      // Read afresh from the database, and this run's entries placed anew.
      damaged_ = false;
      if (const database_update rebuilt = rebuild(0);
          rebuilt.result != outcome::recorded)
        return rebuilt;
      n = static_cast<std::size_t>(-1);
      continue;
    }
    if (found) {
      index_bucket b = *bucket(i);
      if (text.size() <= b.length) {
        // Only what changes: the text, and spaces over the rest of the
        // old one.
        std::string bytes = text;
        if (old_length > text.size())
          bytes.append(static_cast<std::size_t>(old_length - text.size()), ' ');
        records_.push_back({b.offset, std::move(bytes)});
        continue;
      }
      // Blanked before the entry is appended: never two entries of one key.
      blank(b.offset, old_length);
      append(text, b.offset, b.length);
      set_bucket(i, b);
      continue;
    }
    index_bucket b{hash, 0, 0, 0};
    append(text, b.offset, b.length);
    set_bucket(i, b);
    ++header_.used;
  }
  if (const database_update done = commit(); done.result != outcome::recorded)
    return done;
  if (header_.waste >= min_compaction_waste &&
      header_.waste * 2 >= static_cast<std::uint64_t>(info_.st_size))
    return compact();
  return {};
}

database_update database_session::commit() {
  // The file grown first to hold the writes, by white space after the
  // array: harmless if cut short, and what the log is written for.
  std::uint64_t end = 0;
  for (const write_record& r : records_)
    end = std::max(end, r.offset + r.bytes.size());
  const std::uint64_t size = static_cast<std::uint64_t>(info_.st_size);
  if (end > size) {
    const std::string room(static_cast<std::size_t>(end - size), ' ');
    about_to_write();
    if (const int error = pwrite_all(fd_, room, size); error != 0)
      return {outcome::cannot_write, error};
  }
  if (index_fd_ >= 0) {
    const std::uint64_t dirty = index_dirty;
    // Buckets and log are written while the index is marked unfinished.
    about_to_write();
    int error = pwrite_all(
        index_fd_,
        std::string_view(reinterpret_cast<const char*>(&dirty), sizeof dirty),
        offsetof(index_header, state));
    if (error == 0 && all_loaded_) {
      about_to_write();
      error = pwrite_all(
          index_fd_,
          std::string_view(reinterpret_cast<const char*>(all_.data()),
                           all_.size() * sizeof(index_bucket)),
          sizeof(index_header));
    }
    for (const auto& [i, b] : changed_)
      if (error == 0) {
        about_to_write();
        error = pwrite_all(
            index_fd_,
            std::string_view(reinterpret_cast<const char*>(&b), sizeof b),
            sizeof(index_header) + i * sizeof(index_bucket));
      }
    std::string log;
    const std::uint64_t count = records_.size();
    log.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (const write_record& r : records_) {
      const std::uint64_t place[2] = {r.offset, r.bytes.size()};
      log.append(reinterpret_cast<const char*>(place), sizeof place);
      log += r.bytes;
    }
    if (error == 0) {
      about_to_write();
      error = pwrite_all(index_fd_, log, log_offset());
    }
    // The log belongs to this file at this size (which its writes do not
    // change): not to one put in its place after the run was killed.
    index_header replay = header_;
    replay.state = index_replay;
    replay.dev = static_cast<std::uint64_t>(info_.st_dev);
    replay.ino = static_cast<std::uint64_t>(info_.st_ino);
    replay.size = std::max(end, size);
    if (error == 0) {
      about_to_write();
      error =
          pwrite_all(index_fd_,
                     std::string_view(reinterpret_cast<const char*>(&replay),
                                      sizeof replay),
                     0);
    }
    // An index that cannot be kept is left marked unfinished: the next run
    // reads the whole database.
    if (error != 0)
      index_fd_ = -1;
  }
  if (const int error = apply(records_); error != 0)
    return {outcome::cannot_write, error};
  records_.clear();
  if (fstat(fd_, &info_) != 0)
    return {outcome::cannot_write, errno};
  if (index_fd_ >= 0) {
    header_.state = index_clean;
    header_.dev = static_cast<std::uint64_t>(info_.st_dev);
    header_.ino = static_cast<std::uint64_t>(info_.st_ino);
    header_.size = static_cast<std::uint64_t>(info_.st_size);
    header_.mtime_sec = info_.st_mtim.tv_sec;
    header_.mtime_nsec = info_.st_mtim.tv_nsec;
    about_to_write();
    pwrite_all(index_fd_,
               std::string_view(reinterpret_cast<const char*>(&header_),
                                sizeof header_),
               0);
  }
  return {};
}

int database_session::apply(const std::vector<write_record>& records) {
  if (records.empty())
    return 0;
  write_lease lease(fd_);
  if (!lease.held()) {
    // A file of several names keeps them all: it is never replaced.
    if (info_.st_nlink == 1 && rewrite(records) == 0)
      return 0;
    // No file can be made or renamed there: in place all the same, after
    // a short wait for a reader to let the file go.
    for (int wait = 0; wait < 100 && lease.error() == EAGAIN && !lease.retry();
         ++wait) {
      const timespec pause{0, 1'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  for (const write_record& r : records) {
    about_to_write();
    if (const int error = pwrite_all(fd_, r.bytes, r.offset); error != 0)
      return error;
  }
  return 0;
}

// Copies the first `size` bytes of the file open on `from` to the one open
// on `to`, within the system where it can.
int copy_file(int from, int to, std::uint64_t size) {
  off_t in = 0;
  off_t out = 0;
  while (static_cast<std::uint64_t>(in) < size) {
    const ssize_t n = copy_file_range(from, &in, to, &out,
                                      static_cast<std::size_t>(size - in), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n > 0)
      continue;
    if (n == 0)
      return EIO; // shorter than it was
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
        errno != EOPNOTSUPP)
      return errno;
    // Where the system cannot: through a buffer.
    std::string buffer(1 << 20, '\0');
    while (static_cast<std::uint64_t>(in) < size) {
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(
              buffer.size(), size - static_cast<std::uint64_t>(in)));
      if (!pread_all(from, buffer.data(), chunk,
                     static_cast<std::uint64_t>(in)))
        return errno == 0 ? EIO : errno;
      if (const int error =
              pwrite_all(to, std::string_view(buffer.data(), chunk),
                         static_cast<std::uint64_t>(in));
          error != 0)
        return error;
      in += static_cast<off_t>(chunk);
    }
  }
  return 0;
}

int database_session::rewrite(const std::vector<write_record>& records) {
  std::uint64_t size = static_cast<std::uint64_t>(info_.st_size);
  for (const write_record& r : records)
    size = std::max(size, r.offset + r.bytes.size());
  if (size > max_database_size)
    return EFBIG;
  const auto fill = [&](int fresh) {
    if (const int error =
            copy_file(fd_, fresh, static_cast<std::uint64_t>(info_.st_size));
        error != 0)
      return error;
    for (const write_record& r : records)
      if (const int error = pwrite_all(fresh, r.bytes, r.offset); error != 0)
        return error;
    return 0;
  };
  int fresh_fd = -1;
  about_to_write();
  if (const int error = replace_file_locked(
          path_, hidden_beside(path_, ".velk-new"), fill, fresh_fd);
      error != 0)
    return error;
  // The same bytes in the same places: the index holds for the new file.
  close(fd_);
  fd_ = fresh_fd;
  return fstat(fd_, &info_) == 0 ? 0 : errno;
}

database_update database_session::compact() {
  if (info_.st_nlink > 1)
    return {}; // renaming would part its names
  std::string text(static_cast<std::size_t>(info_.st_size), '\0');
  if (!pread_all(fd_, text.data(), text.size(), 0))
    return {};
  std::string fresh = "[\n";
  bool first = true;
  json_object_array_reader reader(text, {});
  if (!reader.read([&](const json_array_element& where,
                       const json_object_array_reader::members&) {
        const std::string_view element(text.data() + where.begin,
                                       where.end - where.begin);
        const std::size_t size =
            (first ? 0 : 1) +
            static_cast<std::size_t>(slot_size(element.size())) + 1;
        fresh.resize(
            static_cast<std::size_t>(within_a_page(fresh.size(), size)), ' ');
        if (!first)
          fresh += ',';
        first = false;
        fresh.append(element);
        fresh.append(static_cast<std::size_t>(slot_size(element.size()) -
                                              element.size()),
                     ' ');
        fresh += '\n';
      }))
    return {};
  fresh.append(static_cast<std::size_t>(tail_reserve), ' ');
  fresh += "]\n";
  int fresh_fd = -1;
  about_to_write();
  // Kept as it is if no new file can be made there: it still works.
  if (replace_file_locked(path_, hidden_beside(path_, ".velk-new"), fresh,
                          fresh_fd) != 0)
    return {};
  // Held until the index describes the new file.
  const int old_fd = fd_;
  fd_ = fresh_fd;
  fstat(fd_, &info_);
  if (rebuild(0).result == outcome::recorded)
    commit();
  close(old_fd);
  return {};
}

} // namespace

std::string compile_commands_index_path(const std::string& path) {
  return hidden_beside(path, ".velk-index");
}

database_update update_compile_commands(
    const std::string& name, std::span<const compile_command> entries,
    double timeout_seconds, database_write_hook before_write) {
  // Through links, dangling or not, to the file they lead to: the links
  // stay (a link in the source tree to the database in the build tree).
  // Whatever the name leads to, as the system follows it (the links of
  // /proc too): anything but a regular file is left alone.
  struct stat named {};
  if (stat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
    return {database_update::outcome::not_regular};
  std::string path;
  if (const int error = link_target(name, path); error != 0)
    return {database_update::outcome::cannot_open, error};
  database_session session(path, before_write);
  if (const database_update opened = session.open_locked(timeout_seconds);
      opened.result != database_update::outcome::recorded)
    return opened;
  // What a run killed while writing the database anew left.
  unlink(hidden_beside(path, ".velk-new").c_str());
  return session.record(entries);
}

namespace {

// ---- The run's entries

// The database this run records into, if any: decided at the first input,
// so runs that compile nothing never look at the environment.
const std::optional<std::string>& database_path(run_state& state) {
  compile_commands_state& s = state.compile_commands;
  if (s.decided)
    return s.path;
  s.decided = true;
  const driver_settings& settings_now = state.settings;
  // Runs that only show commands or answer queries record nothing.
  if (settings_now.print_only_count > 0 || settings_now.help_requested ||
      settings_now.version_requested ||
      settings_now.subprocess_help != subprocess_help_request::none)
    return s.path;
  std::optional<std::string> value =
      environment().getenv("VELK_COMPILE_COMMANDS");
  if (value && !value->empty())
    s.path = std::move(value);
  return s.path;
}

// Reports a problem with the database as a warning that -Werror leaves a
// warning: the compilation itself is not at fault.
class plain_warnings {
public:
  plain_warnings() : saved_(global_engine.warnings_as_errors) {
    global_engine.warnings_as_errors = false;
  }
  ~plain_warnings() { global_engine.warnings_as_errors = saved_; }
  plain_warnings(const plain_warnings&) = delete;
  plain_warnings& operator=(const plain_warnings&) = delete;

private:
  bool saved_;
};

// The file the compilation of the current input is meant to leave, as the
// built-in specs name it: -o, else the object or assembler file in the working
// directory named after the input; the program in a run that links; none
// for output on standard output or none at all.  Taken from the command
// line rather than from what ran, the output, and so the entry's place,
// stays the same when a compilation fails part-way.  The switches it tests
// record their liveness, as a spec's test of them would.
std::optional<std::string> output_of(run_state& state) {
  const driver_settings& s = state.settings;
  switch_table& switches = state.specs.tables.switches;
  const std::optional<std::string>& named = s.dump.output_name;
  const auto given = [&]() -> std::optional<std::string> {
    if (named && names_real_file(*named))
      return named;
    return std::nullopt;
  };
  if (s.preprocess_only || switch_in_effect(switches, "M") ||
      switch_in_effect(switches, "MM"))
    return given();
  if (switch_in_effect(switches, "fsyntax-only"))
    return std::nullopt;
  const bool assemble_only = switch_in_effect(switches, "S");
  if (!assemble_only && !switch_in_effect(switches, "c"))
    return named ? given() : std::optional<std::string>("a.out");
  if (named)
    return given();
  // Named after the input's base name, without its suffix.
  const current_input_record& current = state.specs.tables.current;
  const std::string base = current.base_name.substr(
      0, std::min(current.base_stem_length, current.base_name.size()));
  return base + (assemble_only ? ".s" : ".o");
}

} // namespace

std::string format_compile_command(const compile_command& entry) {
  std::string out = "{\"directory\": ";
  append_compile_commands_json_string(out, entry.directory);
  out += ", \"arguments\": [";
  for (std::size_t i = 0; i < entry.arguments.size(); ++i) {
    if (i > 0)
      out += ", ";
    append_compile_commands_json_string(out, entry.arguments[i]);
  }
  out += "], \"file\": ";
  append_compile_commands_json_string(out, entry.file);
  if (entry.output) {
    out += ", \"output\": ";
    append_compile_commands_json_string(out, *entry.output);
  }
  out += '}';
  return out;
}

void note_compiled_input(run_state& state, std::size_t index) {
  const std::string& name = state.specs.tables.inputs[index].name;
  if (!database_path(state) || !names_real_file(name))
    return;
  state.compile_commands.inputs.push_back({name, output_of(state)});
}

void record_compile_commands(compile_commands_state& s,
                             std::span<const char* const> argv) {
  if (s.inputs.empty() || !s.path)
    return;
  const std::string& name = *s.path;
  plain_warnings plain;

  const std::optional<std::string> directory = current_directory();
  if (!directory) {
    warning_at_input(0,
                     "cannot record the compilation in %qs: the working "
                     "directory is unknown: %m",
                     name.c_str());
    return;
  }
  std::vector<compile_command> entries;
  entries.reserve(s.inputs.size());
  for (compile_commands_state::noted_input& input : s.inputs) {
    compile_command entry;
    entry.directory = *directory;
    entry.arguments = argv;
    entry.file = input.file;
    entry.output = input.output;
    entries.push_back(std::move(entry));
  }

  const database_update done =
      update_compile_commands(name, entries, lock_timeout_seconds);
  errno = done.error;
  using outcome = database_update::outcome;
  switch (done.result) {
  case outcome::recorded:
    break;
  case outcome::cannot_open:
    warning_at_input(0, "cannot open compilation database %qs: %m",
                     name.c_str());
    break;
  case outcome::not_regular:
    warning_at_input(0,
                     "compilation database %qs is not a regular file; it is "
                     "left as it is",
                     name.c_str());
    break;
  case outcome::standard_stream:
    warning_at_input(0,
                     "compilation database %qs is this run's standard input, "
                     "output or error; it is left as it is",
                     name.c_str());
    break;
  case outcome::cannot_lock:
    warning_at_input(0, "cannot lock compilation database %qs: %m",
                     name.c_str());
    break;
  case outcome::lock_timeout:
    warning_at_input(0,
                     "cannot lock compilation database %qs: another "
                     "process held it for %u seconds",
                     name.c_str(), lock_timeout_seconds);
    break;
  case outcome::cannot_read:
    warning_at_input(0, "cannot read compilation database %qs: %m",
                     name.c_str());
    break;
  case outcome::not_json:
    warning_at_input(0,
                     "compilation database %qs is not a JSON array of "
                     "objects (at byte %lu); it is left as it is",
                     name.c_str(), static_cast<unsigned long>(done.offset));
    break;
  case outcome::cannot_write:
    warning_at_input(0, "cannot write compilation database %qs: %m",
                     name.c_str());
    break;
  }
}

} // namespace velk
