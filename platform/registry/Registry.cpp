// The Reg* functions over the hive files: handles, the HKEY_CLASSES_ROOT view, argument checks and
// the caller's text form (the A functions speak UTF-8, the W functions wchar_t).

#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/HiveFile.h"
#include "platform/registry/KeyNode.h"
#include "platform/kernel/accounts.h"
#include "platform/kernel/text.h"

namespace platform::registry {

namespace {

constexpr const char* kSystemFolder = "/var/lib/quarnel";

enum class Root { Machine, User, Classes };

// What a handle stands for: a key path below one of the three roots. Handles keep their hives, so
// a handle opened before QUARNEL_REGISTRY_DIR changed stays in the folder it was opened in.
struct Location {
  Root root = Root::Machine;
  std::shared_ptr<HiveFile> machine;
  std::shared_ptr<HiveFile> secure;  // HKLM\SECURITY: a file of its own that only its owner can read
  std::shared_ptr<HiveFile> user;
  // A handle keeps names, not a KeyNode pointer, so deleting the key cannot leave it dangling;
  // each call looks the path up again and reports ERROR_KEY_DELETED when it is gone.
  std::vector<std::string> path;  // for Classes: below Software\Classes of both hives
  // The predefined roots keep this default. OpenKey replaces it with the access its caller asked
  // for, and Allowed tests later calls against that.
  REGSAM access = KEY_ALL_ACCESS;
};

// Turns a path below HKEY_CLASSES_ROOT into the path inside a hive: {".txt", "shell"} becomes
// {"Software", "Classes", ".txt", "shell"}.
std::vector<std::string> ClassesPath(const std::vector<std::string>& path) {
  std::vector<std::string> full{"Software", "Classes"};
  full.insert(full.end(), path.begin(), path.end());
  return full;
}

// Tries XDG_STATE_HOME, then HOME, then the home of the effective user's account. Relative values
// are passed over, since they would move the hive with the working directory. With HOME=/home/user
// the result is /home/user/.local/state/quarnel; with no home at all it is empty, which
// CurrentHives reports as ERROR_PATH_NOT_FOUND.
std::string UserStateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::string(state) + "/quarnel";
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') {
    home = env;
  } else {
    platform::accounts::HomeFolder(geteuid(), &home);
  }
  return home.empty() ? std::string() : home + "/.local/state/quarnel";
}

// The system folder when this process can write it, or can make it (made at the first write),
// else the user's.
const std::string& DefaultMachineFolder() {
  // Decided once per process, so the machine hive cannot switch folders halfway through a run when
  // the system folder appears or its rights change.
  static const std::string folder = [] {
    struct stat st {};
    const std::string system(kSystemFolder);
    // The parent is /var/lib; being able to write there stands for being able to make the folder.
    // If the system path exists but is no directory, the user's folder is used instead.
    const std::string parent = system.substr(0, system.find_last_of('/'));
    // An existing system folder is used even when this process cannot write it, so that every
    // program of the machine reads the same hive (writes then fail as on a protected machine key).
    if (stat(kSystemFolder, &st) == 0 ? S_ISDIR(st.st_mode) : access(parent.c_str(), W_OK) == 0)
      return system;
    return UserStateFolder();
  }();
  return folder;
}

// Splits "a\b\c" into its names. A trailing "\" is allowed; an empty name inside is not, nor a name
// with control characters (they could not be written to the hive file's key lines) or one longer
// than a key name may be.
LONG SplitPath(std::string_view text, std::vector<std::string>& parts) {
  // An empty text succeeds with no parts and so means the starting key itself.
  if (text.empty()) return ERROR_SUCCESS;
  // Only one trailing "\" goes. A lone "\" therefore leaves an empty first name and ends in
  // ERROR_BAD_PATHNAME.
  if (text.back() == '\\') text.remove_suffix(1);
  for (;;) {
    const std::size_t end = text.find('\\');
    const std::string_view part = text.substr(0, end);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    // The cast keeps UTF-8 bytes from 0x80 up from counting as negative and so as control
    // characters.
    if (std::any_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) ||
        NameChars(part) > kMaxKeyNameChars)
      return ERROR_INVALID_PARAMETER;
    parts.emplace_back(part);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    // With "a\b\" the trailing "\" is already gone; "a" is taken with end = 1, two characters are
    // dropped, and "b" ends the loop because no separator follows.
    text.remove_prefix(end + 1);
  }
}

// The keys a location stands for once its hives are up to date: for HKEY_CLASSES_ROOT the user's
// key first, then the machine's.
struct View {
  // May be true with both pointers null: the top of HKEY_CLASSES_ROOT exists even if neither hive
  // has Software\Classes. Reads of such a view simply find nothing.
  bool exists = false;
  const KeyNode* first = nullptr;
  // Set only for HKEY_CLASSES_ROOT. Both pointers lead into the hives' trees, so a view must not
  // outlive the lock it was filled under.
  const KeyNode* second = nullptr;
  // The write time of a whole hive file, not of the single key.
  FILETIME lastWrite{};

  std::vector<const KeyNode*> Nodes() const {
    std::vector<const KeyNode*> nodes;
    for (const KeyNode* node : {first, second})
      if (node != nullptr) nodes.push_back(node);
    return nodes;
  }

  // Subkey names in order, each once; the user's spelling wins.
  std::vector<std::string> SubkeyNames() const {
    // emplace keeps the first entry for a folded name, and Nodes gives the user's key first. A
    // user's "Txt" and a machine's "TXT" both fold to "txt", and "Txt" is the one listed.
    std::map<std::string, std::string> merged;
    for (const KeyNode* node : Nodes())
      for (const auto& [folded, child] : node->Subkeys()) merged.emplace(folded, child->Name());
    std::vector<std::string> names;
    for (auto& [folded, name] : merged) names.push_back(std::move(name));
    return names;
  }

  // Values in order, each name once; the user's value hides the machine's.
  std::vector<const RegValue*> ValueList() const {
    // The user's values come first in the order they were set, followed by those machine values
    // whose names the user's key lacks. EnumValue's indexes follow this order.
    std::vector<const RegValue*> values;
    for (const KeyNode* node : Nodes())
      for (const RegValue& value : node->Values())
        if (first == node || first == nullptr || first->FindValue(value.name) == nullptr) values.push_back(&value);
    return values;
  }

  // Takes the first match in the order of Nodes, so a single read agrees with what ValueList
  // shows.
  const RegValue* FindValue(std::string_view name) const {
    for (const KeyNode* node : Nodes())
      if (const RegValue* value = node->FindValue(name)) return value;
    return nullptr;
  }
};

// Keys under HKLM\SECURITY (accounts and their secrets) live in their own hive file.
bool IsSecure(const std::vector<std::string>& path) {
  // The size test comes first because std::equal reads as many characters of the literal as the
  // name has. "Security" matches, "SecurityX" does not, and only the first name of the path
  // counts.
  return !path.empty() && path.front().size() == 8 &&
         std::equal(path.front().begin(), path.front().end(), "SECURITY",
                    [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

// The path is not shortened for the separate hive, so SECURITY is also the first name inside that
// file. An empty path means the main machine hive. The result refers into location and is valid
// only as long as that is.
const std::shared_ptr<HiveFile>& MachineHive(const Location& location) {
  return IsSecure(location.path) ? location.secure : location.machine;
}

// Holds the handle table and the open hives. A call goes through Resolve to get a location, then
// through Look to read or Target to find the hive to change; Add and Close keep the handle table.
class Registry {
 public:
  static Registry& Instance() {
    static Registry* registry = new Registry;  // never destroyed: usable from static destructors
    return *registry;
  }

  // Callers lock this before using any other method and keep it until their hive work is done. The
  // methods do not lock for themselves, and a View points into trees that a change from another
  // thread could free.
  std::mutex& Mutex() { return mutex_; }

  LONG Resolve(HKEY key, Location& location) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    // The predefined roots are not in the table. Their location is built anew on each call, so
    // they follow a change of QUARNEL_REGISTRY_DIR, unlike handles already opened.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) {
      location = Location{};
      location.root = key == HKEY_LOCAL_MACHINE ? Root::Machine : key == HKEY_CURRENT_USER ? Root::User : Root::Classes;
      return CurrentHives(location.machine, location.secure, location.user);
    }
    const auto it = handles_.find(value);
    if (it == handles_.end()) return ERROR_INVALID_HANDLE;
    // A copy, so that OpenKey and DeleteKey can extend the path without altering the handle it
    // came from.
    location = it->second;
    return ERROR_SUCCESS;
  }

  HKEY Add(Location location) {
    // Ids run 0x10000, 0x10004, 0x10008 and are not given out again, so a closed handle yields
    // ERROR_INVALID_HANDLE instead of reaching a key opened later.
    const std::uintptr_t id = next_;
    next_ += 4;
    handles_.emplace(id, std::move(location));
    return reinterpret_cast<HKEY>(id);
  }

  LONG Close(HKEY key) {
    // Closing a predefined root succeeds and releases nothing.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    // Erasing the entry also drops its share of the hives, which may be the last one for a folder
    // that is no longer current.
    return handles_.erase(reinterpret_cast<std::uintptr_t>(key)) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }

  // Refreshes the hives first and only then takes pointers into them. A missing key is not an
  // error here: the result is ERROR_SUCCESS with exists false, and the caller picks the error that
  // suits it.
  LONG Look(const Location& location, View& view) {
    const std::shared_ptr<HiveFile>& primary = location.root == Root::Machine ? MachineHive(location) : location.user;
    if (const LONG status = primary->Refresh(); status != ERROR_SUCCESS) return status;
    view = View{};
    if (location.root != Root::Classes) {
      view.first = primary->Root().Find(location.path);
      view.exists = view.first != nullptr;
      view.lastWrite = primary->LastWrite();
      return ERROR_SUCCESS;
    }
    // The user's hive was refreshed above as primary; this view needs the machine's as well.
    if (const LONG status = location.machine->Refresh(); status != ERROR_SUCCESS) return status;
    const std::vector<std::string> full = ClassesPath(location.path);
    view.first = location.user->Root().Find(full);
    view.second = location.machine->Root().Find(full);
    view.exists = location.path.empty() || view.first != nullptr || view.second != nullptr;
    // The time comes from the user's hive when the key is found there, else from the machine's,
    // even if that lacks the key too.
    view.lastWrite = view.first != nullptr ? location.user->LastWrite() : location.machine->LastWrite();
    return ERROR_SUCCESS;
  }

  // Where writes to a location go: for HKEY_CLASSES_ROOT the user's key when it exists, else the
  // machine's.
  LONG Target(const Location& location, std::shared_ptr<HiveFile>& hive, std::vector<std::string>& path) {
    switch (location.root) {
      case Root::Machine:
        hive = MachineHive(location), path = location.path;
        return ERROR_SUCCESS;
      case Root::User:
        hive = location.user, path = location.path;
        return ERROR_SUCCESS;
      case Root::Classes:
        break;
    }
    // The user's hive is refreshed before the search, because an out-of-date tree could send the
    // write to the wrong hive.
    path = ClassesPath(location.path);
    if (const LONG status = location.user->Refresh(); status != ERROR_SUCCESS) return status;
    // One hive takes the write, never both. A path found in neither, as when OpenKey creates a
    // key, goes to the machine's.
    hive = location.user->Root().Find(path) != nullptr ? location.user : location.machine;
    return ERROR_SUCCESS;
  }

 private:
  LONG CurrentHives(std::shared_ptr<HiveFile>& machine, std::shared_ptr<HiveFile>& secure,
                    std::shared_ptr<HiveFile>& user) {
    std::string machineFolder;
    std::string userFolder;
    // The variable puts all the hives into one folder; an empty value counts as unset. With
    // /tmp/reg the hives are cached as /tmp/reg/HKLM, /tmp/reg/HKLM-SECURITY and /tmp/reg/HKCU.
    if (const char* folder = std::getenv("QUARNEL_REGISTRY_DIR"); folder != nullptr && folder[0] != '\0') {
      machineFolder = userFolder = folder;
    } else {
      machineFolder = DefaultMachineFolder();
      userFolder = UserStateFolder();
    }
    if (machineFolder.empty() || userFolder.empty()) return ERROR_PATH_NOT_FOUND;
    machine = Hive(machineFolder, "HKLM", true);
    // Mode 0600 limits this file to its owner, where the other hives take the default of 0644.
    secure = Hive(machineFolder, "HKLM-SECURITY", true, 0600);
    user = Hive(userFolder, "HKCU", false);
    // The current hives stay cached between calls; hives of folders no longer current live only
    // as long as handles use them.
    currentMachine_ = machine;
    currentSecure_ = secure;
    currentUser_ = user;
    return ERROR_SUCCESS;
  }

  // Gives out one HiveFile per path for as long as anyone holds it, so handles and predefined
  // roots work on the same tree. The machine flag and the mode matter only when the object is
  // made.
  std::shared_ptr<HiveFile> Hive(const std::string& folder, const std::string& stem, bool machine,
                                 mode_t fileMode = 0644) {
    const std::string path = folder + "/" + stem;
    // An entry may outlive its hive; lock then gives null and a new object is made below.
    if (const auto it = hives_.find(path); it != hives_.end())
      if (std::shared_ptr<HiveFile> hive = it->second.lock()) return hive;
    // Drops entries whose hives are gone, so that the map does not grow with each folder ever
    // used.
    std::erase_if(hives_, [](const auto& entry) { return entry.second.expired(); });
    auto hive = std::make_shared<HiveFile>(folder, stem, machine, fileMode);
    hives_[path] = hive;
    return hive;
  }

  // Guards all the members below.
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, Location> handles_;
  std::uintptr_t next_ = 0x10000;  // far below the predefined roots; 64-bit ids never wrap
  // Weak, so that this map alone keeps no hive alive; the handles and the three pointers below do
  // that.
  std::map<std::string, std::weak_ptr<HiveFile>> hives_;
  std::shared_ptr<HiveFile> currentMachine_;
  std::shared_ptr<HiveFile> currentSecure_;
  std::shared_ptr<HiveFile> currentUser_;
};

// The text of a name in UTF-8, from either form; null is the empty name.
std::string Utf8Name(LPCSTR name) { return name == nullptr ? std::string() : std::string(name); }
std::string Utf8Name(LPCWSTR name) { return name == nullptr ? std::string() : text::ToUtf8(name); }

// Writes a name with its terminator into a buffer of *chars characters; *chars becomes its length.
template <typename Char>
LONG PutName(const std::string& utf8, Char* buffer, LPDWORD chars) {
  std::basic_string<Char> name;
  if constexpr (std::is_same_v<Char, wchar_t>)
    name = text::ToWide(utf8);
  else
    name = utf8;
  // *chars counts the terminator on the way in but not on the way out: "abc" needs at least 4 and
  // returns 3. A short buffer leaves both buffer and *chars untouched. For the A functions the
  // unit is a UTF-8 byte, so a key name of 255 three-byte characters is allowed and needs 766.
  if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The bytes of a value as the caller sees them: text types as wchar_t text for the W functions.
std::string DataImage(const RegValue& value, bool wide) {
  // The narrow form and the non-text types are the stored bytes as they are.
  if (!wide || !IsTextType(value.type)) return value.data;
  const std::wstring text = text::ToWide(value.data);
  // The size is in bytes, not characters: "ab" gives 2 * sizeof(wchar_t).
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The stored bytes for data given to a set function.
LONG StoredData(DWORD type, const BYTE* data, DWORD size, bool wide, std::string& stored) {
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  // No data is a valid value. stored is left as the caller passed it, which for SetValue is empty.
  if (size == 0) return ERROR_SUCCESS;
  if (!wide || !IsTextType(type)) {
    stored.assign(reinterpret_cast<const char*>(data), size);
    return ERROR_SUCCESS;
  }
  // Wide text must consist of whole wchar_t units; a stray byte at the end could not be converted.
  if (size % sizeof(wchar_t) != 0) return ERROR_INVALID_PARAMETER;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data, size);  // the caller's bytes need not be aligned
  stored = text::ToUtf8(text);
  return ERROR_SUCCESS;
}

// The Windows contract of value reads: no buffer gives the size, a short buffer ERROR_MORE_DATA
// with the size needed.
LONG PutData(const RegValue& value, bool wide, LPDWORD type, LPBYTE data, LPDWORD size) {
  // The type is reported even when the data does not fit or was not asked for.
  if (type != nullptr) *type = value.type;
  const std::string image = DataImage(value, wide);
  // Both callers refuse a data buffer without a size, so data is null here and nothing is left to
  // fill in.
  if (size == nullptr) return ERROR_SUCCESS;
  // *size is both input and output, so the room must be read before the needed size replaces it.
  // With 10 bytes stored and room for 4, *size becomes 10, nothing is copied and the result is
  // ERROR_MORE_DATA.
  const DWORD available = *size;
  *size = static_cast<DWORD>(image.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (available < image.size()) return ERROR_MORE_DATA;
  std::memcpy(data, image.data(), image.size());
  return ERROR_SUCCESS;
}

// Every needed bit must be present, not just one of them.
bool Allowed(const Location& location, REGSAM needed) { return (location.access & needed) == needed; }

// Serves both opening and creating. The starting key is checked first, then the full path is
// looked up, missing levels are made if create is set, and only a success adds a handle. On
// failure after the first check *result is null and *disposition is untouched.
LONG OpenKey(HKEY key, const std::string& subKey, REGSAM access, PHKEY result, bool create, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Registry& registry = Registry::Instance();
  std::lock_guard lock(registry.Mutex());
  Location location;
  if (const LONG status = registry.Resolve(key, location); status != ERROR_SUCCESS) return status;
  std::vector<std::string> parts;
  if (const LONG status = SplitPath(subKey, parts); status != ERROR_SUCCESS) return status;
  View parent;
  if (const LONG status = registry.Look(location, parent); status != ERROR_SUCCESS) return status;
  // Without this test, a handle to a deleted key could bring that key back by creating something
  // below it.
  if (!parent.exists) return ERROR_KEY_DELETED;
  // Read before location.access is overwritten below: the right to create comes from the handle
  // the caller started with, not from the access asked for on the new one.
  const bool mayCreate = Allowed(location, KEY_CREATE_SUB_KEY);
  location.path.insert(location.path.end(), parts.begin(), parts.end());
  location.access = access;
  View opened;
  // Look chooses the hive again from the longer path, so opening "SECURITY\x" from
  // HKEY_LOCAL_MACHINE moves to the separate hive.
  if (const LONG status = registry.Look(location, opened); status != ERROR_SUCCESS) return status;
  DWORD outcome = REG_OPENED_EXISTING_KEY;
  if (!opened.exists) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (!mayCreate) return ERROR_ACCESS_DENIED;
    std::shared_ptr<HiveFile> hive;
    std::vector<std::string> path;
    if (const LONG status = registry.Target(location, hive, path); status != ERROR_SUCCESS) return status;
    // path is the path inside the hive, so Software and Classes count too: of the 512 levels, 510
    // remain below HKEY_CLASSES_ROOT.
    if (path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    const LONG status = hive->Modify([&](KeyNode& root, bool& changed) {
      KeyNode* node = &root;
      for (const std::string& part : path) {
        bool created = false;
        node = &node->Create(part, created);
        // Stays true once any level was made, even if a later Create finds its key in place.
        changed = changed || created;
      }
      // Another process may have made the key since it was looked up.
      if (changed) outcome = REG_CREATED_NEW_KEY;
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition != nullptr) *disposition = outcome;
  *result = registry.Add(std::move(location));
  return ERROR_SUCCESS;
}

// Runs a change on the key that writes to a handle go to.
LONG ChangeKey(HKEY key, REGSAM needed, const std::function<LONG(KeyNode& node, bool& changed)>& change) {
  // The change runs with the registry's mutex held. That mutex is not recursive, so a change must
  // not call anything that locks it again, such as ReadKey or a Reg function.
  Registry& registry = Registry::Instance();
  std::lock_guard lock(registry.Mutex());
  Location location;
  if (const LONG status = registry.Resolve(key, location); status != ERROR_SUCCESS) return status;
  if (!Allowed(location, needed)) return ERROR_ACCESS_DENIED;
  std::shared_ptr<HiveFile> hive;
  std::vector<std::string> path;
  if (const LONG status = registry.Target(location, hive, path); status != ERROR_SUCCESS) return status;
  return hive->Modify([&](KeyNode& root, bool& changed) {
    // Looked up inside Modify, in the tree that is about to be changed, so no node pointer is
    // carried over from before.
    KeyNode* node = root.Find(path);
    return node == nullptr ? ERROR_KEY_DELETED : change(*node, changed);
  });
}

// Runs a read on the view of a handle's key.
LONG ReadKey(HKEY key, REGSAM needed, const std::function<LONG(const View& view)>& read) {
  // Here too the callback runs under the lock, which keeps the view's pointers valid; whatever the
  // caller needs must be copied out before it returns.
  Registry& registry = Registry::Instance();
  std::lock_guard lock(registry.Mutex());
  Location location;
  if (const LONG status = registry.Resolve(key, location); status != ERROR_SUCCESS) return status;
  if (!Allowed(location, needed)) return ERROR_ACCESS_DENIED;
  View view;
  if (const LONG status = registry.Look(location, view); status != ERROR_SUCCESS) return status;
  // A missing key is ERROR_KEY_DELETED, since the handle could only have been opened while the key
  // existed.
  return view.exists ? read(view) : ERROR_KEY_DELETED;
}

LONG QueryValue(HKEY key, const std::string& name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size,
                bool wide) {
  // A data buffer without a size gives no bound for the copy. With data, type and size all null
  // the call just tells whether the value exists.
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  return ReadKey(key, KEY_QUERY_VALUE, [&](const View& view) {
    const RegValue* value = view.FindValue(name);
    return value == nullptr ? ERROR_FILE_NOT_FOUND : PutData(*value, wide, type, data, size);
  });
}

LONG SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size, bool wide) {
  // Key names are limited in SplitPath; value names have their own, larger limit and are checked
  // here.
  if (NameChars(name) > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  std::string stored;
  // The conversion needs no registry state, so bad data is refused before the lock is taken.
  if (const LONG status = StoredData(type, data, size, wide, stored); status != ERROR_SUCCESS) return status;
  return ChangeKey(key, KEY_SET_VALUE, [&](KeyNode& node, bool& changed) {
    const RegValue* existing = node.FindValue(name);
    // Setting the same type and the same bytes again leaves the tree alone and reports no change.
    changed = existing == nullptr || existing->type != type || existing->data != stored;
    if (changed) node.SetValue(name, type, std::move(stored));
    return ERROR_SUCCESS;
  });
}

LONG DeleteValue(HKEY key, const std::string& name) {
  // For HKEY_CLASSES_ROOT this searches only the key Target picks, while QueryValue looks in both
  // hives. Once the user's value is deleted, a machine value of the same name shows again.
  return ChangeKey(key, KEY_SET_VALUE, [&](KeyNode& node, bool& changed) {
    changed = node.DeleteValue(name);
    return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// Deletes the subkey named by subKey (its whole tree, or only when it has no subkeys), or with a
// null subKey and tree set the values and subkeys of key itself.
LONG DeleteKey(HKEY key, const char* subKey, bool tree) {
  // A null subKey has a meaning only for the tree form, where the key itself is emptied.
  if (subKey == nullptr && !tree) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> parts;
  if (subKey != nullptr)
    if (const LONG status = SplitPath(subKey, parts); status != ERROR_SUCCESS) return status;
  // Null and "" both give no parts. With tree set the key is then emptied but stays, and handles
  // to it remain usable.
  if (parts.empty() && tree)
    return ChangeKey(key, 0, [](KeyNode& node, bool& changed) {
      // Must be worked out before Clear, after which both lists are empty.
      changed = !node.Values().empty() || !node.Subkeys().empty();
      node.Clear();
      return ERROR_SUCCESS;
    });
  Registry& registry = Registry::Instance();
  std::lock_guard lock(registry.Mutex());
  Location location;
  if (const LONG status = registry.Resolve(key, location); status != ERROR_SUCCESS) return status;
  // With no parts and tree unset, the path stays that of the handle's own key, so an empty subKey
  // deletes that key.
  location.path.insert(location.path.end(), parts.begin(), parts.end());
  if (location.path.empty()) return ERROR_ACCESS_DENIED;  // a root or Software\Classes itself
  std::shared_ptr<HiveFile> hive;
  std::vector<std::string> path;
  if (const LONG status = registry.Target(location, hive, path); status != ERROR_SUCCESS) return status;
  // Removal works on the parent, so the last name is split off. The test above and the prefix
  // ClassesPath adds make sure there is one.
  const std::string name = path.back();
  path.pop_back();
  return hive->Modify([&](KeyNode& root, bool& changed) {
    KeyNode* parent = root.Find(path);
    const KeyNode* node = parent == nullptr ? nullptr : parent->Find(name);
    // A missing parent and a missing key give the same answer.
    if (node == nullptr) return ERROR_FILE_NOT_FOUND;
    if (!tree && !node->Subkeys().empty()) return ERROR_ACCESS_DENIED;
    // Remove destroys the node and everything below it, so node must not be used after this.
    changed = parent->Remove(name);
    return ERROR_SUCCESS;
  });
}

template <typename Char>
LONG EnumKey(HKEY key, DWORD index, Char* name, LPDWORD nameChars, LPDWORD reserved, Char* keyClass, LPDWORD classChars,
             LPFILETIME lastWrite) {
  if (name == nullptr || nameChars == nullptr || reserved != nullptr || (keyClass != nullptr && classChars == nullptr))
    return ERROR_INVALID_PARAMETER;
  return ReadKey(key, KEY_ENUMERATE_SUB_KEYS, [&](const View& view) {
    // Built afresh for each call, so an index counts in the keys as they are now. With a, b, c,
    // deleting a makes b index 0; a caller that deletes while listing should stay at index 0 or go
    // from the end down.
    const std::vector<std::string> names = view.SubkeyNames();
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    if (const LONG status = PutName(names[index], name, nameChars); status != ERROR_SUCCESS) return status;
    // Keys store no class, so it always reads as the empty string; a class buffer still needs room
    // for the terminator.
    if (keyClass != nullptr) {
      if (*classChars == 0) return ERROR_MORE_DATA;
      keyClass[0] = 0;
    }
    if (classChars != nullptr) *classChars = 0;
    // This is the hive's time from the view, so all subkeys in a listing report the same one.
    if (lastWrite != nullptr) *lastWrite = view.lastWrite;
    return ERROR_SUCCESS;
  });
}

template <typename Char>
LONG EnumValue(HKEY key, DWORD index, Char* name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
               LPDWORD size) {
  if (name == nullptr || nameChars == nullptr || reserved != nullptr || (data != nullptr && size == nullptr))
    return ERROR_INVALID_PARAMETER;
  constexpr bool wide = std::is_same_v<Char, wchar_t>;
  return ReadKey(key, KEY_QUERY_VALUE, [&](const View& view) {
    const std::vector<const RegValue*> values = view.ValueList();
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    // The name is written before the data is tried. If the data then gives ERROR_MORE_DATA,
    // *nameChars already holds the bare length: for "abc" 4 has become 3, and a retry must set it
    // back to 4 or more.
    if (const LONG status = PutName(values[index]->name, name, nameChars); status != ERROR_SUCCESS) return status;
    return PutData(*values[index], wide, type, data, size);
  });
}

// Counts in the caller's own units, as PutName does, but without the terminator.
template <typename Char>
std::size_t NameLength(const std::string& utf8) {
  if constexpr (std::is_same_v<Char, wchar_t>)
    return text::ToWide(utf8).size();
  else
    return utf8.size();
}

template <typename Char>
LONG QueryInfoKey(HKEY key, Char* keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                  LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                  LPDWORD securityDescriptor, LPFILETIME lastWrite) {
  if (reserved != nullptr || (keyClass != nullptr && classChars == nullptr)) return ERROR_INVALID_PARAMETER;
  constexpr bool wide = std::is_same_v<Char, wchar_t>;
  // Counts and maxima are taken from the merged lists that EnumKey and EnumValue use, so the count
  // of subkeys or values is the first index those refuse.
  return ReadKey(key, KEY_QUERY_VALUE, [&](const View& view) {
    if (keyClass != nullptr) {
      if (*classChars == 0) return ERROR_MORE_DATA;
      keyClass[0] = 0;
    }
    if (classChars != nullptr) *classChars = 0;
    const std::vector<std::string> names = view.SubkeyNames();
    const std::vector<const RegValue*> list = view.ValueList();
    std::size_t longestKey = 0;
    std::size_t longestName = 0;
    std::size_t longestData = 0;
    for (const std::string& subkey : names) longestKey = std::max(longestKey, NameLength<Char>(subkey));
    for (const RegValue* value : list) {
      longestName = std::max(longestName, NameLength<Char>(value->name));
      // Measured on the converted data, so the result matches the size PutData reports to the same
      // caller.
      longestData = std::max(longestData, DataImage(*value, wide).size());
    }
    if (subKeys != nullptr) *subKeys = static_cast<DWORD>(names.size());
    // Name lengths leave out the terminator, so a buffer for EnumKey needs one character more.
    if (maxSubKeyLen != nullptr) *maxSubKeyLen = static_cast<DWORD>(longestKey);
    if (maxClassLen != nullptr) *maxClassLen = 0;
    if (values != nullptr) *values = static_cast<DWORD>(list.size());
    if (maxValueNameLen != nullptr) *maxValueNameLen = static_cast<DWORD>(longestName);
    // In bytes, and without any addition: a buffer of this size holds the data of each value.
    if (maxValueLen != nullptr) *maxValueLen = static_cast<DWORD>(longestData);
    if (securityDescriptor != nullptr) *securityDescriptor = 0;
    if (lastWrite != nullptr) *lastWrite = view.lastWrite;
    return ERROR_SUCCESS;
  });
}

}  // namespace

}  // namespace platform::registry

using namespace platform::registry;

// A null or empty subKey opens the same key again as a new handle with its own access, to be
// closed separately. The unnamed options argument is ignored.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenKey(key, Utf8Name(subKey), access, result, false, nullptr);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenKey(key, Utf8Name(subKey), access, result, false, nullptr);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  // Checked here because a std::string must not be built from null. The options, class and
  // security arguments are ignored.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return OpenKey(key, subKey, access, result, true, disposition);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  // Utf8Name would turn null into the empty name, and the call would open the key itself instead
  // of failing.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return OpenKey(key, Utf8Name(subKey), access, result, true, disposition);
}

LONG RegCloseKey(HKEY key) {
  Registry& registry = Registry::Instance();
  // Close does not lock for itself, and handles may be closed while other threads use the table.
  std::lock_guard lock(registry.Mutex());
  return registry.Close(key);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValue(key, Utf8Name(name), reserved, type, data, size, false);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValue(key, Utf8Name(name), reserved, type, data, size, true);
}

// The size is in bytes. A terminator is stored only if the caller counts it in, and reads then
// return it the same way.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValue(key, Utf8Name(name), type, data, size, false);
}

// The size is in bytes here too, not characters, and for text types must be a multiple of
// sizeof(wchar_t).
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValue(key, Utf8Name(name), type, data, size, true);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD classChars, LPFILETIME lastWrite) {
  // The pointer types select the narrow form of the template; the W function below selects the
  // wide one in the same way.
  return EnumKey(key, index, name, nameChars, reserved, keyClass, classChars, lastWrite);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, LPFILETIME lastWrite) {
  return EnumKey(key, index, name, nameChars, reserved, keyClass, classChars, lastWrite);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
  return EnumValue(key, index, name, nameChars, reserved, type, data, size);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
  return EnumValue(key, index, name, nameChars, reserved, type, data, size);
}

// A null name stands for the value with the empty name, as it does when querying and setting.
LONG RegDeleteValueA(HKEY key, LPCSTR name) { return DeleteValue(key, Utf8Name(name)); }

LONG RegDeleteValueW(HKEY key, LPCWSTR name) { return DeleteValue(key, Utf8Name(name)); }

// A null subKey is passed on unchanged, and DeleteKey refuses it because tree is false.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, false); }

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  // Must come before the conversion: null would become "", which DeleteKey takes as the key
  // itself.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  // The temporary string lives until the call returns, so the pointer stays valid throughout.
  return DeleteKey(key, Utf8Name(subKey).c_str(), false);
}

// A null subKey empties the key itself and keeps it; a named one is removed together with its
// tree.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, true); }

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  // A named string, because the pointer taken from it must last through the call below.
  const std::string name = Utf8Name(subKey);
  return DeleteKey(key, subKey == nullptr ? nullptr : name.c_str(), true);
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptor, LPFILETIME lastWrite) {
  return QueryInfoKey(key, keyClass, classChars, reserved, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                      maxValueLen, securityDescriptor, lastWrite);
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptor, LPFILETIME lastWrite) {
  return QueryInfoKey(key, keyClass, classChars, reserved, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                      maxValueLen, securityDescriptor, lastWrite);
}
