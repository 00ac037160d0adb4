#include "store/file_primitives.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <random>

#include "common/locations.h"
#include "common/text.h"
#include "common/utf8.h"
#include "platform/file_system.h"

namespace quillmark::store {

namespace {

using platform::FileSystem;
using platform::FileType;

constexpr const char* kLinkRefused = "{} 是符号链接，首版不会修改它。";
constexpr const char* kCannotStat = "无法读取 {}。";
constexpr const char* kTooLarge = "{} 超过配置文件大小限制。";
constexpr const char* kCannotRead = "无法读取 {}，请检查文件权限与 UTF-8 编码。";
constexpr const char* kCannotCreateDir = "无法创建 {}。";
constexpr const char* kInvalidPath = "配置路径无效。";
constexpr const char* kCannotCreateTemp = "无法创建临时配置文件。";
constexpr const char* kTempWriteFailed = "写入临时配置失败。";
constexpr const char* kCannotReplace = "无法替换 {}，请关闭占用文件的程序后重试。";
constexpr const char* kCannotRestrict = "无法收回其他用户对 {} 的访问权限，请检查文件权限后重试。";
constexpr const char* kReplacedNotSynced =
    "已替换 {}，但无法把所在文件夹的更改写入磁盘，断电后这次更改可能丢失。";
constexpr const char* kCannotSetMode = "无法设置 {} 的文件权限，请检查文件权限后重试。";
constexpr const char* kCreatedNotSynced = "已创建 {}，但无法把它写入磁盘，配置尚未写入。";
constexpr const char* kForeignFolder =
    "{} 属于其他用户，其中的备份可能已被他人改动。请把它移走或改名后重试，未修改任何配置。";
constexpr const char* kFolderNotPrivate =
    "无法收回其他用户对 {} 的访问权限，请检查文件夹权限后重试，未修改任何配置。";
constexpr const char* kFolderKeepsNoModes =
    "{} 所在的文件系统不保存文件权限，无法让它只属于你，其中的备份可能被他人改动。"
    "请改用能保存文件权限的磁盘或挂载方式后重试，未修改任何配置。";
// A refused record may be the only copy of the settings from before an import: the sentences say how to make
// it the user's own again, never to delete it.
constexpr const char* kOtherUsersFile =
    "{} 属于用户 {}，不是你自己的文件，可能已被他人改动。"
    "请确认其中的内容后把它的所有者改回你自己，再重试，未修改任何配置。";
constexpr const char* kWritableByOthers =
    "{} 可被其他用户写入，可能已被他人改动。请确认其中的内容后收回其他用户的写权限，再重试，未修改任何配置。";
constexpr const char* kNotPlainFile =
    "{} 不是普通文件，不是本程序写下的记录。请把它移到别处后重试，未修改任何配置。";

std::string about(const char* pattern, const std::filesystem::path& path) {
  return fill(pattern, {path_text(path)});
}

// True when something is at the path (a link not followed) and another user owns it.
bool owned_by_another(FileSystem& fs, const platform::FsResult<platform::FileInfo>& info) {
  return info && info->owner != fs.current_user();
}

// The directory that holds `path`, or nothing for a bare name or the root.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  if (!path.has_relative_path()) return std::nullopt;
  auto parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

// Temporary files are named ".quillmark-XXXXXX.tmp", six random letters or digits in the middle: a name no
// client uses, so that one left by a killed write can be told apart and removed.
constexpr std::string_view kTempPrefix = ".quillmark-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomLength = 6;
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_temp_name() {
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kTempAlphabet.size() - 1);
  std::string name(kTempPrefix);
  for (std::size_t i = 0; i < kTempRandomLength; ++i) name.push_back(kTempAlphabet[pick(device)]);
  name += kTempSuffix;
  return name;
}

// Every folder the store creates, the client's included, is owner-only: the files in it hold the key.
constexpr mode_t kNewFolderMode = 0700;
constexpr mode_t kNewFileMode = 0600;

// What a client file that holds the key may keep of `mode`: its owner's bits alone. One that anybody could
// write stays its owner's to read and write, or no restore and no later import could replace it.
mode_t key_file_mode(mode_t mode) {
  mode_t kept = mode & 0700;
  if ((mode & 0222) != 0) kept |= 0600;
  return kept;
}

// Flushes a folder's entries. Some file systems (a few FUSE and network mounts) cannot flush a folder at all
// and say so with EINVAL or ENOTSUP: their entries are as safe as they will ever be, so that counts as done.
bool flush_folder(FileSystem& fs, const std::filesystem::path& folder) {
  auto flushed = fs.sync_directory(folder);
  if (flushed) return true;
  const int error = flushed.error();
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Makes the directory, together with its missing ancestors; a failure names `asked`, the folder the caller
// wanted. Each folder made here is flushed into its parent before anything goes into it, or a power cut
// could take the folder, and every file written into it, away after the write was reported done.
Status create_missing(FileSystem& fs, const std::filesystem::path& directory,
                      const std::filesystem::path& asked) {
  if (auto info = fs.status(directory)) {
    if (info->type == FileType::Directory) return {};
    return fail(about(kCannotCreateDir, asked));
  }
  auto parent = parent_of(directory);
  if (parent && *parent != directory) {
    if (auto made = create_missing(fs, *parent, asked); !made) return made;
  }
  if (!fs.create_directory(directory, kNewFolderMode)) {
    // Someone else may have made it meanwhile; that is as good, and flushing it is theirs to do.
    auto info = fs.status(directory);
    if (info && info->type == FileType::Directory) return {};
    return fail(about(kCannotCreateDir, asked));
  }
  if (parent && !flush_folder(fs, *parent)) return fail(about(kCreatedNotSynced, directory));
  return {};
}

}  // namespace

Status refuse_symlink(FileSystem& fs, const std::filesystem::path& path) {
  // "X/.", "X/sub/.." and "X/./sub/../." are all reached through X: each "." or ".." at the end is taken
  // away, and each ".." also takes the segment before it, so that a link at X, or at a segment passed on
  // the way, is not hidden behind them.
  std::string text = path.native();
  int climbs = 0;  // ".." segments still owed a segment before them
  for (;;) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (auto info = fs.link_status(text); info && info->type == FileType::Symlink)
      return fail(about(kLinkRefused, text));
    const auto slash = text.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
    if (last == "..") {
      ++climbs;
    } else if (last != ".") {
      if (climbs == 0) return {};
      --climbs;
    }
    // Nothing left before it (a relative path's start, or the root, which is never a link).
    if (slash == std::string::npos || slash == 0) return {};
    text.erase(slash);
  }
}

namespace {

// A link at the file or at its folder is refused before either is read.
Status refuse_link_at_or_above(FileSystem& fs, const std::filesystem::path& path) {
  if (auto refused = refuse_symlink(fs, path); !refused) return refused;
  if (auto parent = parent_of(path)) return refuse_symlink(fs, *parent);
  return {};
}

// What a file measured at `size` gave when read up to the limit, as its text or the sentence: over the
// limit when measured or since, unreadable, or not UTF-8.
Result<std::string> text_read(const std::filesystem::path& path, std::uint64_t size,
                              const std::function<platform::FsResult<std::string>()>& read) {
  if (size > kMaxConfigBytes) return fail(about(kTooLarge, path));
  auto bytes = read();
  if (!bytes) return fail(about(kCannotRead, path));
  // The file grew between the measurement and the read.
  if (bytes->size() > kMaxConfigBytes) return fail(about(kTooLarge, path));
  if (!is_valid_utf8(*bytes)) return fail(about(kCannotRead, path));
  return std::move(*bytes);
}

}  // namespace

Result<std::optional<std::string>> read_config_text(FileSystem& fs, const std::filesystem::path& path) {
  if (auto refused = refuse_link_at_or_above(fs, path); !refused) return fail(refused.error());
  auto info = fs.status(path);
  if (!info) {
    if (info.error() == ENOENT) return std::optional<std::string>();
    return fail(about(kCannotStat, path));
  }
  auto text = text_read(path, info->size, [&] { return fs.read_file(path, kMaxConfigBytes); });
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Status create_dir_checked(FileSystem& fs, const std::filesystem::path& directory) {
  if (auto refused = refuse_symlink(fs, directory); !refused) return refused;
  if (fs.status(directory)) return {};
  return create_missing(fs, directory, directory);
}

Status write_file_atomically(FileSystem& fs, const std::filesystem::path& path, std::string_view bytes,
                             FileOwner owner, std::optional<mode_t> mode) {
  if (auto refused = refuse_symlink(fs, path); !refused) return refused;
  auto parent = parent_of(path);
  if (!parent) return fail(kInvalidPath);
  if (auto made = create_dir_checked(fs, *parent); !made) return made;

  // A replaced client file keeps its mode, or when it is to hold the key its owner's bits alone, reading and
  // writing among them (`key_file_mode`). Every new file is owner-only, and so is every temporary file while
  // its text is written: only a text that holds no key is ever readable by others, and only once it is whole.
  std::optional<mode_t> kept_mode;
  if (owner != FileOwner::Program) {
    if (auto old = fs.link_status(path); old && old->type == FileType::Regular) kept_mode = old->mode;
  }
  // A file nobody may write is one its owner meant to keep as it is; a rename would still replace it.
  if (kept_mode && (*kept_mode & 0222) == 0) return fail(about(kCannotReplace, path));
  if (kept_mode && owner == FileOwner::ClientHoldingKey) *kept_mode = key_file_mode(*kept_mode);
  if (mode) kept_mode = *mode;

  std::filesystem::path temp_path;
  std::unique_ptr<platform::WritableFile> temp;
  for (int attempt = 0; attempt < 16 && !temp; ++attempt) {
    temp_path = join_path(*parent, random_temp_name());
    auto created = fs.create_exclusive(temp_path, kNewFileMode);
    if (created) {
      temp = std::move(*created);
    } else if (created.error() != EEXIST) {
      break;
    }
  }
  if (!temp) return fail(kCannotCreateTemp);

  auto discard = [&](std::string sentence) -> Status {
    temp.reset();
    fs.remove_file(temp_path);
    return fail(std::move(sentence));
  };
  if (!temp->write(bytes)) return discard(kTempWriteFailed);
  // The mode goes with the text, before the name: a stop at any moment leaves the old text with its old mode
  // or the new text with its new one. Set through the handle, so that it is the file just written that takes
  // it, and before the flush, so that the flush keeps it too.
  if (kept_mode && !temp->set_mode(*kept_mode)) return discard(about(kCannotSetMode, path));
  if (!temp->sync()) return discard(kTempWriteFailed);
  // Numbered by a file system that counts them, so that a test can stop the process at any one.
  fs.crash_point("temp-written");
  if (!fs.replace(temp_path, path)) return discard(about(kCannotReplace, path));
  temp.reset();
  // Without this the replace itself may be lost on a power cut, though every byte was flushed.
  if (!flush_folder(fs, *parent)) return fail(about(kReplacedNotSynced, path));
  return {};
}

Status write_and_read_back(FileSystem& fs, const std::filesystem::path& path, std::string_view bytes,
                           FileOwner owner, std::string_view mismatch) {
  if (auto written = write_file_atomically(fs, path, bytes, owner); !written) return written;
  auto back = read_config_text(fs, path);
  if (!back || !*back || **back != bytes) return fail(std::string(mismatch));
  return {};
}

std::optional<mode_t> regular_file_mode(FileSystem& fs, const std::filesystem::path& path) {
  auto info = fs.link_status(path);
  if (!info || info->type != FileType::Regular) return std::nullopt;
  return info->mode;
}

Status restrict_key_file(FileSystem& fs, const std::filesystem::path& path) {
  auto opened = fs.open_in_place(path);
  if (!opened) {
    // Nothing there, or a link: left as it is.
    if (opened.error() == ENOENT || opened.error() == ELOOP) return {};
    return fail(about(kCannotStat, path));
  }
  auto info = (*opened)->info();
  if (!info) return fail(about(kCannotStat, path));
  if (info->type != FileType::Regular || (info->mode & 077) == 0) return {};
  if (!(*opened)->set_mode(key_file_mode(info->mode))) return fail(about(kCannotRestrict, path));
  return {};
}

bool is_own_temporary_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandomLength + kTempSuffix.size()) return false;
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  const std::string_view random = name.substr(kTempPrefix.size(), kTempRandomLength);
  return random.find_first_not_of(kTempAlphabet) == std::string_view::npos;
}

void remove_leftover_temporaries(FileSystem& fs, const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> done;
  for (const auto& folder : folders) {
    if (std::find(done.begin(), done.end(), folder) != done.end()) continue;
    done.push_back(folder);
    if (!refuse_symlink(fs, folder)) continue;
    if (auto info = fs.link_status(folder); !info || info->type != FileType::Directory) continue;
    auto names = fs.list_directory(folder);
    if (!names) continue;
    bool removed = false;
    for (const std::string& name : *names) {
      if (!is_own_temporary_name(name)) continue;
      const auto path = join_path(folder, name);
      if (auto info = fs.link_status(path); !info || info->type != FileType::Regular) continue;
      removed = fs.remove_file(path).has_value() || removed;
    }
    if (removed) (void)fs.sync_directory(folder);
  }
}

bool remove_file_checked(FileSystem& fs, const std::filesystem::path& path) {
  auto removed = fs.remove_file(path);
  if (!removed && removed.error() != ENOENT) return false;
  if (auto parent = parent_of(path)) (void)fs.sync_directory(*parent);
  return true;
}

std::optional<std::uint64_t> modified_unix_seconds(FileSystem& fs, const std::filesystem::path& path) {
  auto info = fs.status(path);
  if (!info || info->modified_seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info->modified_seconds);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One-shot digest; it allocates nothing that can fail for SHA-256 with the default provider.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

Status refuse_foreign_folder(FileSystem& fs, const std::filesystem::path& directory) {
  if (owned_by_another(fs, fs.link_status(directory))) return fail(about(kForeignFolder, directory));
  return {};
}

Status make_folder_private(FileSystem& fs, const std::filesystem::path& directory) {
  // The folder is opened once: its owner is checked, and its mode set, on that very folder.
  auto opened = fs.open_in_place(directory);
  if (!opened) return {};
  auto info = (*opened)->info();
  if (owned_by_another(fs, info)) return fail(about(kForeignFolder, directory));
  if (!info || info->type != FileType::Directory || (info->mode & 077) == 0) return {};
  // The owner's own bits stay as they are: only what others may do is taken.
  if (!(*opened)->set_mode(info->mode & 0700)) return fail(about(kFolderNotPrivate, directory));
  // A file system that keeps no modes (a Windows volume mounted for everyone, say) takes the change without
  // a word and goes on answering the mode it always answers.
  auto after = (*opened)->info();
  if (!after || (after->mode & 077) != 0) return fail(about(kFolderKeepsNoModes, directory));
  return {};
}

namespace {

// `refuse_unless_own_record` on what the opened file answered about itself.
Status refuse_unless_own(FileSystem& fs, const platform::FsResult<platform::FileInfo>& info,
                         const std::filesystem::path& path) {
  if (!info) return fail(about(kCannotStat, path));
  if (info->type != FileType::Regular) return fail(about(kNotPlainFile, path));
  if (owned_by_another(fs, info))
    return fail(fill(kOtherUsersFile, {path_text(path), fs.user_name(info->owner)}));
  // Where access control lists are kept, the group bits are their mask, the most any named user or group is
  // granted: no group write bit means nobody but the owner may write.
  if ((info->mode & 022) != 0) return fail(about(kWritableByOthers, path));
  return {};
}

}  // namespace

Status refuse_unless_own_record(FileSystem& fs, platform::OpenedFile& file,
                                const std::filesystem::path& path) {
  return refuse_unless_own(fs, file.info(), path);
}

Result<std::optional<std::string>> read_own_record(FileSystem& fs, const std::filesystem::path& path) {
  if (auto refused = refuse_link_at_or_above(fs, path); !refused) return fail(refused.error());
  auto opened = fs.open_in_place(path);
  if (!opened) {
    if (opened.error() == ENOENT) return std::optional<std::string>();
    if (opened.error() == ELOOP) return fail(about(kLinkRefused, path));
    return fail(about(kCannotStat, path));
  }
  platform::OpenedFile& file = **opened;
  // Whose it is comes first: another user's record is named as theirs even where it cannot be read.
  auto info = file.info();
  if (auto refused = refuse_unless_own(fs, info, path); !refused) return fail(refused.error());
  auto text = text_read(path, info->size, [&] { return file.read(kMaxConfigBytes); });
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Status refuse_unless_own_record_at(FileSystem& fs, const std::filesystem::path& path) {
  auto opened = fs.open_in_place(path);
  if (!opened) return {};
  return refuse_unless_own_record(fs, **opened, path);
}

bool set_mode_in_place(FileSystem& fs, const std::filesystem::path& path, mode_t mode) {
  auto opened = fs.open_in_place(path);
  return opened && (*opened)->set_mode(mode).has_value();
}

bool names_regular_file(FileSystem& fs, const std::filesystem::path& path) {
  auto info = fs.status(path);
  return info && info->type == FileType::Regular;
}

bool names_directory(FileSystem& fs, const std::filesystem::path& path) {
  auto info = fs.status(path);
  return info && info->type == FileType::Directory;
}

bool names_nothing(FileSystem& fs, const std::filesystem::path& path) {
  auto info = fs.status(path);
  return !info && info.error() == ENOENT;
}

}  // namespace quillmark::store
