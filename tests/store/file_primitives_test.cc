/*
 * Exercises the reading, replacing and checking of single files on a real directory tree. A write
 * refuses links, makes missing folders, fills and flushes a temporary file next to the target,
 * gives it its mode, renames it over the target and flushes the folder. Tests of plain results use
 * the fixture's `files`; those that need a step to fail, or to look between two steps, use a
 * `FaultFileSystem`, whose counters and trail start afresh with each object. Refusals are compared
 * as full sentences, and comparing `all_files` before and after shows that no temporary file was
 * left.
 */
#include "store/file_primitives.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "store_fixture.h"
#include "support/fault_file_system.h"

namespace quillmark::store {
namespace {

using testing::FaultFileSystem;

// Gives paths under the fixture's home folder, and their spelling as the refusal sentences show
// it.
class FilePrimitivesTest : public testing::StoreTest {
 protected:
  std::filesystem::path file(const std::string& relative) const { return home.path() / relative; }
  std::string text(const std::filesystem::path& p) const { return path_text(p); }
};

// Octal digits without a leading zero, the form the fault file system's trail uses: 0644 gives
// "644".
std::string octal(mode_t mode) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%o", static_cast<unsigned>(mode));
  return digits;
}

// Absent is a success that holds an empty optional, so callers can tell it from a failed read. A
// missing parent folder counts the same as a missing file.
TEST_F(FilePrimitivesTest, MissingFileAndMissingParentReadAsAbsent) {
  for (const auto& path : {file("none.json"), file("no/such/dir/none.json")}) {
    auto read = read_config_text(files, path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_FALSE(read->has_value());
  }
}

// The limit is inclusive: 8 * 1024 * 1024 = 8,388,608 bytes are read, and one more is refused.
TEST_F(FilePrimitivesTest, ReadsUpToTheLimitAndRefusesOneByteMore) {
  const auto at_limit = file("at.json");
  const auto over = file("over.json");
  put(at_limit, std::string(kMaxConfigBytes, 'a'));
  put(over, std::string(kMaxConfigBytes + 1, 'a'));
  auto read = read_config_text(files, at_limit);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ((*read)->size(), 8'388'608u);
  EXPECT_EQ(read_config_text(files, over).error(), text(over) + " 超过配置文件大小限制。");
}

// The file measures exactly at the limit, then gains four bytes just before it is read. A check of
// the measured size alone would pass, so the read has to notice the excess itself.
TEST_F(FilePrimitivesTest, AFileThatGrowsAfterItWasMeasuredIsRefused) {
  const auto path = file("grows.json");
  put(path, std::string(kMaxConfigBytes, 'a'));
  FaultFileSystem fs;
  fs.before_read = [&](const std::filesystem::path&) {
    FILE* f = std::fopen(path.c_str(), "ab");
    std::fputs("more", f);
    std::fclose(f);
  };
  EXPECT_EQ(read_config_text(fs, path).error(), text(path) + " 超过配置文件大小限制。");
}

// The mark must survive the read, since the old text is kept as it was. A directory gets the same
// sentence as bad encoding.
TEST_F(FilePrimitivesTest, KeepsAByteOrderMarkAndRefusesInvalidUtf8AndDirectories) {
  put(file("bom.json"), "\xEF\xBB\xBF{}");
  EXPECT_EQ(read_config_text(files, file("bom.json"))->value(), "\xEF\xBB\xBF{}");
  // 0xC3 opens a two-byte sequence, and 0x28 can't continue one.
  put(file("bad.json"), "{\"a\": \"\xC3\x28\"}");
  EXPECT_EQ(read_config_text(files, file("bad.json")).error(),
            "无法读取 " + text(file("bad.json")) + "，请检查文件权限与 UTF-8 编码。");
  std::filesystem::create_directories(file("dir.json"));
  EXPECT_EQ(read_config_text(files, file("dir.json")).error(),
            "无法读取 " + text(file("dir.json")) + "，请检查文件权限与 UTF-8 编码。");
}

// Opening a FIFO for reading normally blocks until a writer appears, so a mistake here would hang
// the test instead of failing it.
TEST_F(FilePrimitivesTest, AFifoInTheFilesPlaceIsRefusedWithoutWaitingForAWriter) {
  const auto path = file("fifo.json");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(read_config_text(files, path).error(),
            "无法读取 " + text(path) + "，请检查文件权限与 UTF-8 编码。");
}

// A lookup below a plain file fails with ENOTDIR, not ENOENT. Taking that for absent would hide a
// path that can't be used.
TEST_F(FilePrimitivesTest, MetadataFailureOtherThanMissingIsNotAbsent) {
  put(file("plain"), "x");
  const auto below_file = file("plain/settings.json");
  EXPECT_EQ(read_config_text(files, below_file).error(), "无法读取 " + text(below_file) + "。");
}

TEST_F(FilePrimitivesTest, LinksAtTheFileOrItsParentAreRefusedForReadAndWrite) {
  put(file("real/settings.json"), "original");
  std::filesystem::create_symlink(file("real/settings.json"), file("real/link.json"));
  std::filesystem::create_symlink(file("real"), file("linkdir"));
  const auto before = all_files();

  struct Case {
    std::filesystem::path path;
    // The path the sentence must name: the link itself, which for a linked folder is the parent
    // and not the file asked for.
    std::filesystem::path named;
  };
  for (const Case& c : {Case{file("real/link.json"), file("real/link.json")},
                        Case{file("linkdir/settings.json"), file("linkdir")}}) {
    const std::string sentence = text(c.named) + " 是符号链接，首版不会修改它。";
    EXPECT_EQ(read_config_text(files, c.path).error(), sentence);
    EXPECT_EQ(write_file_atomically(files, c.path, "new").error(), sentence);
  }
  EXPECT_EQ(text_of(file("real/settings.json")), "original");
  // The write must have stopped before making a temporary file, in the linked folder as much as
  // beside the link.
  EXPECT_EQ(all_files(), before);
}

// The second write is of an empty text, which has to leave an empty file and not be taken for
// nothing to write.
TEST_F(FilePrimitivesTest, WritingCreatesMissingFoldersAndReplacesInOneStep) {
  const auto path = file("a/b/c/settings.json");
  ASSERT_TRUE(write_file_atomically(files, path, "one").has_value());
  EXPECT_EQ(text_of(path), "one");
  ASSERT_TRUE(write_file_atomically(files, path, "").has_value());
  EXPECT_EQ(text_of(path), "");
  EXPECT_EQ(all_files(), (std::set<std::string>{"a", "a/b", "a/b/c", "a/b/c/settings.json"}));
}

// The parent of a bare name is an empty path. It is refused, so nothing lands in whatever the
// working directory happens to be.
TEST_F(FilePrimitivesTest, ABareNameHasNoParentToWriteInto) {
  EXPECT_EQ(write_file_atomically(files, "settings.json", "x").error(), "配置路径无效。");
}

// A client's file belongs to someone else's setup, so the mode found is kept. With
// `FileOwner::Program` the file is 0600, and the folders made on the way are 0700.
TEST_F(FilePrimitivesTest, AReplacedClientFileKeepsItsModeAndProgramFilesAreOwnerOnly) {
  const auto client = file("client.json");
  put(client, "old");
  ::chmod(client.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(files, client, "new").has_value());
  EXPECT_EQ(mode_of(client), 0640u);

  const auto own = file(".quillmark/recovery/copy.json");
  ASSERT_TRUE(write_file_atomically(files, own, "{}", FileOwner::Program).has_value());
  EXPECT_EQ(mode_of(own), 0600u);
  EXPECT_EQ(mode_of(file(".quillmark/recovery")), 0700u);
  EXPECT_EQ(mode_of(file(".quillmark")), 0700u);
}

// The same modes are tried with and without the key. With it the result is `mode & 0700`, so 0755
// becomes 0700 and 0640 becomes 0600; without it the mode is unchanged.
TEST_F(FilePrimitivesTest, AFileThatIsToHoldTheKeyKeepsOnlyItsOwnersBits) {
  const auto path = file("conf/settings.json");
  // Each of these lets the owner write; a read-only target is refused, which another test covers.
  for (const mode_t mode : {0644, 0666, 0640, 0604, 0755, 0600, 0700}) {
    for (const FileOwner owner : {FileOwner::Client, FileOwner::ClientHoldingKey}) {
      put(path, "old");
      ::chmod(path.c_str(), mode);
      ASSERT_TRUE(write_file_atomically(files, path, "new", owner).has_value()) << std::oct << mode;
      EXPECT_EQ(text_of(path), "new");
      EXPECT_EQ(mode_of(path), owner == FileOwner::Client ? mode : (mode & 0700)) << std::oct << mode;
    }
  }
  // With no earlier file there is no mode to derive from, and the new file must come out
  // owner-only.
  std::filesystem::remove(path);
  ASSERT_TRUE(write_file_atomically(files, path, "new", FileOwner::ClientHoldingKey).has_value());
  EXPECT_EQ(mode_of(path), 0600u);
}

// The temporary file takes the file's mode before it takes the file's name, so that a stop at any moment
// leaves the old text with its old mode or the new text with its new one: a text without the key keeps the
// mode the file had, one with the key its owner's bits alone, and the program's own files stay owner-only.
TEST_F(FilePrimitivesTest, TheTemporaryFileTakesItsModeBeforeItsName) {
  const auto path = file("conf/settings.json");
  struct Case {
    mode_t before;
    FileOwner owner;
    std::optional<mode_t> given;  // the mode a restore hands in
    mode_t after;
  };
  // A mode handed in wins over the one on disk, as when 0600 goes back to 0644. `ClientHoldingKey`
  // cuts 0664 to 0600, and `Program` ignores the 0644 it finds.
  const Case cases[] = {{0644, FileOwner::Client, std::nullopt, 0644},
                        {0666, FileOwner::Client, std::nullopt, 0666},
                        {0664, FileOwner::ClientHoldingKey, std::nullopt, 0600},
                        {0600, FileOwner::Client, 0644, 0644},
                        {0644, FileOwner::Program, std::nullopt, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(octal(c.before) + ", writer " + std::to_string(static_cast<int>(c.owner)));
    put(path, "old");
    ::chmod(path.c_str(), c.before);
    FaultFileSystem fs;
    std::vector<std::string> points;
    fs.on_point = [&](std::string_view point) { points.emplace_back(point); };
    std::optional<mode_t> temp_mode;
    std::filesystem::path temp;
    // Runs just before the rename, when the temporary file is complete but still has its own name,
    // so its mode can be seen at that moment.
    fs.before_replace = [&](const std::filesystem::path& target) {
      for (const auto& item : std::filesystem::directory_iterator(target.parent_path())) {
        if (!is_own_temporary_name(item.path().filename().string())) continue;
        temp = item.path();
        temp_mode = mode_of(temp);
      }
    };
    ASSERT_TRUE(write_file_atomically(fs, path, "new", c.owner, c.given).has_value());
    // If no temporary file was found in the target's folder, `temp_mode` is still empty and this
    // fails too.
    EXPECT_EQ(temp_mode, c.after);
    EXPECT_EQ(text_of(path), "new");
    EXPECT_EQ(mode_of(path), c.after);
    // The mode first, then the name; a file that stays owner-only needs no change at all.
    const std::string replace = "replace " + temp.string() + " " + path.string();
    // Only the `Program` case has no mode entry. The key-holding one also ends at 0600, but its
    // mode step is still expected in the trail.
    EXPECT_EQ(fs.trail,
              c.owner == FileOwner::Program
                  ? std::vector<std::string>{replace}
                  : (std::vector<std::string>{"mode " + temp.string() + " " + octal(c.after), replace}));
    // The temporary file written and flushed is a step of its own.
    EXPECT_EQ(points, (std::vector<std::string>{"temp-written-1"}));
  }
}

// The first mode change fails, which comes after the temporary file is written and before the
// rename. The rename must not be tried, and the temporary file has to be gone again.
TEST_F(FilePrimitivesTest, AModeThatCannotBeSetLeavesTheOldTextWithItsMode) {
  const auto path = file("conf/settings.json");
  put(path, "old");
  ::chmod(path.c_str(), 0644);
  FaultFileSystem fs;
  ASSERT_TRUE(fs.configure("mode=1"));
  EXPECT_EQ(write_file_atomically(fs, path, "new").error(),
            "无法设置 " + text(path) + " 的文件权限，请检查文件权限后重试。");
  EXPECT_EQ(text_of(path), "old");
  EXPECT_EQ(mode_of(path), 0644u);
  EXPECT_EQ(fs.replaces, 0);
  EXPECT_EQ(all_files(), (std::set<std::string>{"conf", "conf/settings.json"}));
}

TEST_F(FilePrimitivesTest, AKeyFileThatKeepsItsTextOnlyLosesTheBitsThatOpenItToOthers) {
  const auto path = file("conf/settings.json");
  struct Case {
    mode_t before;
    mode_t after;
  };
  // Group and other bits go, but where either of them could write, the owner ends up able to write
  // as well: 0460 and 0402 both become 0600. With no write bit anywhere, 0444 becomes just 0400.
  for (const Case& c : {Case{0644, 0600}, Case{0666, 0600}, Case{0460, 0600}, Case{0402, 0600},
                        Case{0755, 0700}, Case{0444, 0400}, Case{0600, 0600}, Case{0400, 0400}}) {
    // The last case left a file its owner may not write, which only root could write into again.
    std::filesystem::remove(path);
    put(path, "kept");
    ::chmod(path.c_str(), c.before);
    struct stat before {};
    ::lstat(path.c_str(), &before);
    ASSERT_TRUE(restrict_key_file(files, path).has_value()) << std::oct << c.before;
    EXPECT_EQ(mode_of(path), c.after) << std::oct << c.before;
    // The same file, not a copy put in its place.
    struct stat after {};
    ::lstat(path.c_str(), &after);
    // A write through a temporary file and a rename would show a new inode here.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(text_of(path), "kept");
    EXPECT_EQ(all_files(), (std::set<std::string>{"conf", "conf/settings.json"}));
  }
  // A link is never followed, and a missing file has nothing to take away.
  put(file("elsewhere"), "kept");
  ::chmod(file("elsewhere").c_str(), 0644);
  std::filesystem::remove(path);
  EXPECT_TRUE(restrict_key_file(files, path).has_value());
  // The link now stands where the key file was, pointing at a file with open bits. Success without
  // a change is expected, so the mode of `elsewhere` must still be 0644.
  std::filesystem::create_symlink(file("elsewhere"), path);
  EXPECT_TRUE(restrict_key_file(files, path).has_value());
  EXPECT_EQ(mode_of(file("elsewhere")), 0644u);
  // A mode that cannot be changed is said, the file left as it was.
  std::filesystem::remove(path);
  put(path, "kept");
  ::chmod(path.c_str(), 0644);
  FaultFileSystem fs;
  ASSERT_TRUE(fs.configure("mode=1"));
  EXPECT_EQ(restrict_key_file(fs, path).error(),
            "无法收回其他用户对 " + text(path) + " 的访问权限，请检查文件权限后重试。");
  EXPECT_EQ(mode_of(path), 0644u);
}

// The name is the whole test of ownership: ".quillmark-", exactly six letters or digits, ".tmp".
// Five or seven characters, a hyphen among them, or anything after the suffix makes it someone
// else's.
TEST_F(FilePrimitivesTest, OnlyTheProgramsOwnLeftoverTemporariesAreRemoved) {
  for (const char* name : {".quillmark-Ab3xY9.tmp", ".quillmark-000000.tmp"}) {
    EXPECT_TRUE(is_own_temporary_name(name)) << name;
  }
  for (const char* name :
       {".tmpAb3xY9", ".quillmark-Ab3xY.tmp", ".quillmark-Ab3xY90.tmp", ".quillmark-Ab3x-9.tmp",
        ".quillmark-Ab3xY9.tmp~", "quillmark-Ab3xY9.tmp", ".quillmark-Ab3xY9.json"}) {
    EXPECT_FALSE(is_own_temporary_name(name)) << name;
  }
  // A write killed before its replace leaves its temporary file, named as every other.
  const auto path = file("conf/settings.json");
  put(path, "old");
  {
    FaultFileSystem fs;
    // Throwing here imitates a kill: the write is left between the flushed temporary file and the
    // rename, without the removal that its ordinary failures go through.
    fs.on_point = [&](std::string_view point) {
      if (point == "temp-written-1") throw std::runtime_error("killed");
    };
    EXPECT_THROW((void)write_file_atomically(fs, path, "new"), std::runtime_error);
  }
  std::string left;
  for (const auto& item : std::filesystem::directory_iterator(file("conf")))
    if (item.path().filename() != "settings.json") left = item.path().filename().string();
  EXPECT_TRUE(is_own_temporary_name(left)) << left;
  put(file("conf/.tmpAb3xY9"), "someone else's");
  // This makes a folder whose name fits the pattern, so the name alone must not be enough to
  // remove something.
  put(file("conf/.quillmark-Ab3xY9.tmp/inside"), "a folder");
  put(file("elsewhere/.quillmark-Zz9zz9.tmp"), "not asked");
  put(file("real/.quillmark-Qq1qq1.tmp"), "behind a link");
  std::filesystem::create_symlink(file("real"), file("linked"));
  std::filesystem::create_symlink(file("elsewhere/.quillmark-Zz9zz9.tmp"),
                                  file("conf/.quillmark-Ll2ll2.tmp"));

  // Besides the real folder the list holds a link, a missing folder and a repeat. None of them may
  // disturb the cleaning of `conf`.
  remove_leftover_temporaries(files, {file("conf"), file("linked"), file("missing"), file("conf")});
  EXPECT_FALSE(std::filesystem::exists(file("conf") / left));
  // Another program's name, a folder, a link (and what it points at), a folder not asked for, and one
  // reached through a link all stay.
  for (const char* kept : {"conf/settings.json", "conf/.tmpAb3xY9", "conf/.quillmark-Ab3xY9.tmp/inside",
                           "conf/.quillmark-Ll2ll2.tmp", "elsewhere/.quillmark-Zz9zz9.tmp",
                           "real/.quillmark-Qq1qq1.tmp", "linked"}) {
    // `symlink_status` looks at the link itself, so a link counts as kept by its own presence and
    // not by its target's.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file(kept)))) << kept;
  }
  EXPECT_EQ(text_of(path), "old");
}

TEST_F(FilePrimitivesTest, NewClientFilesAndFoldersAreOwnerOnlyWhateverTheUmask) {
  // They hold the station's key: neither the umask nor the file's kind may open them to others.
  const mode_t old_umask = ::umask(0);
  // With a umask of 0 the system strips no bits, so the modes found below are exactly those the
  // code asked for.
  const auto path = file("new/folder/settings.json");
  const auto written = write_file_atomically(files, path, "{\"key\":1}");
  ASSERT_TRUE(create_dir_checked(files, file("made/by/hand")).has_value());
  ::umask(old_umask);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(mode_of(path), 0600u);
  for (const char* folder : {"new", "new/folder", "made", "made/by", "made/by/hand"}) {
    EXPECT_EQ(mode_of(file(folder)), 0700u) << folder;
  }
}

// A rename needs write permission on the folder, not on the file it replaces, so the system would
// let this through. The refusal has to come from a check of the file's own mode.
TEST_F(FilePrimitivesTest, AReadOnlyClientFileIsNotReplaced) {
  const auto path = file("conf/settings.json");
  put(path, "kept");
  for (const mode_t mode : {0444, 0400}) {
    ::chmod(path.c_str(), mode);
    const auto before = all_files();
    EXPECT_EQ(write_file_atomically(files, path, "replacement").error(),
              "无法替换 " + text(path) + "，请关闭占用文件的程序后重试。")
        << std::oct << mode;
    EXPECT_EQ(text_of(path), "kept");
    EXPECT_EQ(mode_of(path), mode);
    EXPECT_EQ(all_files(), before);
  }
}

// The sentence names the whole folder that was wanted, not the part of the path where creation
// stopped. A write reports its parent folder in the same words.
TEST_F(FilePrimitivesTest, AFolderThatCannotBeCreatedIsNamedAsAsked) {
  put(file("plain"), "x");
  for (const auto& wanted : {file("plain/a"), file("plain/a/b/c")}) {
    EXPECT_EQ(create_dir_checked(files, wanted).error(), "无法创建 " + text(wanted) + "。");
    EXPECT_EQ(write_file_atomically(files, wanted / "settings.json", "x").error(),
              "无法创建 " + text(wanted) + "。");
  }
}

// The system resolves ".." after following a link, while cutting the text short does not. Either
// way a link could drop out of view, so each folder passed through has to be looked at before its
// dots are resolved.
TEST_F(FilePrimitivesTest, DotSegmentsAfterALinkedFolderDoNotHideTheLink) {
  put(file("real/settings.json"), "original");
  put(file("real/sub/settings.json"), "inner");
  std::filesystem::create_symlink(file("real"), file("linked"));
  // For the system "inner-link/.." is `real`, the parent of the link's target, though by spelling
  // it is the home folder. A write that missed the link would land in `real/settings.json`.
  std::filesystem::create_symlink(file("real/sub"), file("inner-link"));
  const auto before = all_files();
  const std::string sentence = text(file("linked")) + " 是符号链接，首版不会修改它。";
  const std::string inner_sentence = text(file("inner-link")) + " 是符号链接，首版不会修改它。";
  const std::pair<std::string, std::string> cases[] = {
      {"linked/./settings.json", sentence},
      {"linked/././settings.json", sentence},
      {"linked/../settings.json", sentence},
      {"linked/./../settings.json", sentence},
      {"inner-link/../settings.json", inner_sentence},
      // A ".." takes away the segment before it: the folder named is the link.
      {"linked/sub/../settings.json", sentence},
      {"linked/sub/./../settings.json", sentence},
      {"linked/./sub/.././settings.json", sentence},
      {"linked/sub/..//settings.json", sentence},
  };
  for (const auto& [relative, expected] : cases) {
    const auto path = home.path().string() + "/" + relative;
    EXPECT_EQ(read_config_text(files, path).error(), expected) << relative;
    EXPECT_EQ(write_file_atomically(files, path, "new").error(), expected) << relative;
    // The folder alone is checked as well, and here the path itself can end in dots:
    // "linked/./settings.json" has the parent "linked/.".
    EXPECT_EQ(create_dir_checked(files, std::filesystem::path(path).parent_path()).error(), expected)
        << relative;
  }
  EXPECT_EQ(text_of(file("real/settings.json")), "original");
  EXPECT_EQ(text_of(file("real/sub/settings.json")), "inner");
  EXPECT_EQ(all_files(), before);
  // Without a link, dot segments are only spelling.
  ASSERT_TRUE(write_file_atomically(files, home.path().string() + "/real/./sub/../settings.json", "new"));
  EXPECT_EQ(text_of(file("real/settings.json")), "new");
}

// Every spelling of a folder that ends in dot segments is reached through the folder before them.
TEST_F(FilePrimitivesTest, EverySpellingOfALinkedFolderIsRefused) {
  std::filesystem::create_directories(file("real/sub"));
  std::filesystem::create_symlink(file("real"), file("linked"));
  const std::string sentence = text(file("linked")) + " 是符号链接，首版不会修改它。";
  // A trailing slash alone makes `lstat` follow a link and report a folder, so the spelling has to
  // be reduced before the check. One suffix passes through `sub/sub`, which was never made, and
  // must still count as the link.
  for (const std::string suffix : {"", "/", "//", "/.", "/./", "/sub/..", "/sub/../", "/sub/./..",
                                   "/./sub/../.", "/./sub/.././/", "/sub/sub/../..", "/sub/../sub/.."}) {
    const std::string linked = file("linked").string() + suffix;
    EXPECT_EQ(refuse_symlink(files, linked).error(), sentence) << suffix;
    EXPECT_EQ(create_dir_checked(files, linked).error(), sentence) << suffix;
    // The same suffixes on the real folder are accepted, which shows that the link is refused and
    // not the spelling.
    EXPECT_TRUE(refuse_symlink(files, file("real").string() + suffix).has_value()) << suffix;
  }
  // The root is never a link, however it is spelled.
  for (const std::string path : {"/", "/.", "/..", "/sub/..", "/./sub/../.", "//"}) {
    // ".." at the root stays at the root, so reducing the path must not run out of segments or end
    // with an empty one.
    EXPECT_TRUE(refuse_symlink(files, path).has_value()) << path;
  }
}

// Fails the write, the flush and the rename in turn, each at its first call. The first two share a
// sentence, because in both the temporary file never became complete.
TEST_F(FilePrimitivesTest, EveryWriteFailureLeavesTheTargetAndNoTemporaryFile) {
  const auto path = file("conf/settings.json");
  put(path, "kept");
  const auto before = all_files();
  struct Case {
    const char* faults;
    std::string sentence;
  };
  const Case cases[] = {
      {"write=1", "写入临时配置失败。"},
      {"flush=1", "写入临时配置失败。"},
      {"replace=1", "无法替换 " + text(path) + "，请关闭占用文件的程序后重试。"},
  };
  for (const Case& c : cases) {
    FaultFileSystem fs;
    ASSERT_TRUE(fs.configure(c.faults));
    EXPECT_EQ(write_file_atomically(fs, path, "replacement").error(), c.sentence) << c.faults;
    EXPECT_EQ(text_of(path), "kept") << c.faults;
    EXPECT_EQ(all_files(), before) << c.faults;
  }
}

// A file system that cannot flush a folder at all says so, and the write stands; any other failure to flush
// the folder after the replace is reported as what it is, with the new text in place.
TEST_F(FilePrimitivesTest, AFolderFlushAfterTheReplaceFailsOnlyWhenTheFileSystemCouldFlushIt) {
  const auto path = file("conf/settings.json");
  const std::string not_durable =
      "已替换 " + text(path) + "，但无法把所在文件夹的更改写入磁盘，断电后这次更改可能丢失。";
  struct Case {
    int error;
    std::string sentence;  // empty: the write succeeds
  };
  // EINVAL and ENOTSUP mean that the folder can't be flushed at all, and are passed over. EIO and
  // EACCES are real failures and are reported, although the rename has already happened.
  for (const Case& c :
       {Case{EINVAL, ""}, Case{ENOTSUP, ""}, Case{EIO, not_durable}, Case{EACCES, not_durable}}) {
    put(path, "kept");
    FaultFileSystem fs;
    fs.directory_flush_error = c.error;
    auto written = write_file_atomically(fs, path, "replacement");
    if (c.sentence.empty()) {
      EXPECT_TRUE(written.has_value()) << c.error << ": " << written.error();
    } else {
      EXPECT_EQ(written.error(), c.sentence) << c.error;
    }
    // The step cannot be taken back; callers compare the file with what they wrote before trusting it.
    EXPECT_EQ(text_of(path), "replacement") << c.error;
    EXPECT_EQ(all_files(), (std::set<std::string>{"conf", "conf/settings.json"})) << c.error;
    // `conf` existed beforehand, so the single flush is the one after the rename.
    EXPECT_EQ(fs.flushed_directories, std::vector<std::filesystem::path>{file("conf")}) << c.error;
  }
}

// Each folder a write makes is flushed into its parent before anything goes into it; one that cannot be
// stops the write before the file is there.
TEST_F(FilePrimitivesTest, FoldersAWriteMakesAreFlushedIntoTheirParents) {
  const auto path = file("a/b/settings.json");
  FaultFileSystem fs;
  ASSERT_TRUE(write_file_atomically(fs, path, "new").has_value());
  // The home folder is flushed once `a` is made in it, `a` once `a/b` is made, and `a/b` last,
  // after the file has taken its name.
  EXPECT_EQ(fs.flushed_directories,
            (std::vector<std::filesystem::path>{home.path(), file("a"), file("a/b")}));
  EXPECT_EQ(text_of(path), "new");

  // The folders have to be missing again, or the second write would have none to make and flush.
  std::filesystem::remove_all(file("a"));
  FaultFileSystem failing;
  failing.fail_flush_at = {2};  // "a" is flushed into the home folder, "a/b" into "a" fails
  EXPECT_EQ(write_file_atomically(failing, path, "new").error(),
            "已创建 " + text(file("a/b")) + "，但无法把它写入磁盘，配置尚未写入。");
  // The folders already made are not taken back, but neither the file nor a temporary one is
  // there.
  EXPECT_EQ(all_files(), (std::set<std::string>{"a", "a/b"}));
}

// Putting a file at `path / "inside"` turns `settings.json` into a folder that isn't empty. It
// must survive with its contents, and the temporary file must not stay behind.
TEST_F(FilePrimitivesTest, ADirectoryInTheTargetsPlaceCannotBeReplaced) {
  const auto path = file("conf/settings.json");
  put(path / "inside", "x");
  const auto before = all_files();
  EXPECT_EQ(write_file_atomically(files, path, "new").error(),
            "无法替换 " + text(path) + "，请关闭占用文件的程序后重试。");
  EXPECT_EQ(all_files(), before);
}

TEST_F(FilePrimitivesTest, ModifiedSecondsFromTheEpochOnAndNoneBefore) {
  const auto path = file("t.json");
  put(path, "x");
  // Sets access and modification time alike. The lambda returns nothing because `ASSERT_EQ` needs
  // a void function, and a failure there leaves only the lambda.
  auto set_seconds = [&](time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  set_seconds(0);
  // Zero is a real time and must not be confused with having none.
  EXPECT_EQ(modified_unix_seconds(files, path), 0u);
  set_seconds(1'700'000'123);
  EXPECT_EQ(modified_unix_seconds(files, path), 1'700'000'123u);
  // One second before the epoch has no value to give, so the answer is the same as for a missing
  // file.
  set_seconds(-1);
  EXPECT_EQ(modified_unix_seconds(files, path), std::nullopt);
  EXPECT_EQ(modified_unix_seconds(files, file("missing")), std::nullopt);
}

// Fixed digests from outside the code pin down both the algorithm and the form, 64 lowercase hex
// digits. Comparing the function only with itself would show neither.
TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Hashed byte for byte: a byte-order mark is part of the text.
  EXPECT_NE(sha256_hex("\xEF\xBB\xBF{}"), sha256_hex("{}"));
}

}  // namespace
}  // namespace quillmark::store
