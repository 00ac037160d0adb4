#include "store/file_primitives.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "store_fixture.h"
#include "support/fault_file_system.h"

namespace quillmark::store {
namespace {

using testing::FaultFileSystem;

class FilePrimitivesTest : public testing::StoreTest {
 protected:
  std::filesystem::path file(const std::string& relative) const { return home.path() / relative; }
  std::string text(const std::filesystem::path& p) const { return path_text(p); }
};

TEST_F(FilePrimitivesTest, MissingFileAndMissingParentReadAsAbsent) {
  for (const auto& path : {file("none.json"), file("no/such/dir/none.json")}) {
    auto read = read_config_text(files, path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_FALSE(read->has_value());
  }
}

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

TEST_F(FilePrimitivesTest, KeepsAByteOrderMarkAndRefusesInvalidUtf8AndDirectories) {
  put(file("bom.json"), "\xEF\xBB\xBF{}");
  EXPECT_EQ(read_config_text(files, file("bom.json"))->value(), "\xEF\xBB\xBF{}");
  put(file("bad.json"), "{\"a\": \"\xC3\x28\"}");
  EXPECT_EQ(read_config_text(files, file("bad.json")).error(),
            "无法读取 " + text(file("bad.json")) + "，请检查文件权限与 UTF-8 编码。");
  std::filesystem::create_directories(file("dir.json"));
  EXPECT_EQ(read_config_text(files, file("dir.json")).error(),
            "无法读取 " + text(file("dir.json")) + "，请检查文件权限与 UTF-8 编码。");
}

TEST_F(FilePrimitivesTest, AFifoInTheFilesPlaceIsRefusedWithoutWaitingForAWriter) {
  const auto path = file("fifo.json");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(read_config_text(files, path).error(),
            "无法读取 " + text(path) + "，请检查文件权限与 UTF-8 编码。");
}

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
    std::filesystem::path named;
  };
  for (const Case& c : {Case{file("real/link.json"), file("real/link.json")},
                        Case{file("linkdir/settings.json"), file("linkdir")}}) {
    const std::string sentence = text(c.named) + " 是符号链接，首版不会修改它。";
    EXPECT_EQ(read_config_text(files, c.path).error(), sentence);
    EXPECT_EQ(write_file_atomically(files, c.path, "new").error(), sentence);
  }
  EXPECT_EQ(text_of(file("real/settings.json")), "original");
  EXPECT_EQ(all_files(), before);
}

TEST_F(FilePrimitivesTest, WritingCreatesMissingFoldersAndReplacesInOneStep) {
  const auto path = file("a/b/c/settings.json");
  ASSERT_TRUE(write_file_atomically(files, path, "one").has_value());
  EXPECT_EQ(text_of(path), "one");
  ASSERT_TRUE(write_file_atomically(files, path, "").has_value());
  EXPECT_EQ(text_of(path), "");
  EXPECT_EQ(all_files(), (std::set<std::string>{"a", "a/b", "a/b/c", "a/b/c/settings.json"}));
}

TEST_F(FilePrimitivesTest, ABareNameHasNoParentToWriteInto) {
  EXPECT_EQ(write_file_atomically(files, "settings.json", "x").error(), "配置路径无效。");
}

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

TEST_F(FilePrimitivesTest, NewClientFilesAndFoldersAreOwnerOnlyWhateverTheUmask) {
  // They hold the station's key: neither the umask nor the file's kind may open them to others.
  const mode_t old_umask = ::umask(0);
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

TEST_F(FilePrimitivesTest, AFolderThatCannotBeCreatedIsNamedAsAsked) {
  put(file("plain"), "x");
  for (const auto& wanted : {file("plain/a"), file("plain/a/b/c")}) {
    EXPECT_EQ(create_dir_checked(files, wanted).error(), "无法创建 " + text(wanted) + "。");
    EXPECT_EQ(write_file_atomically(files, wanted / "settings.json", "x").error(),
              "无法创建 " + text(wanted) + "。");
  }
}

TEST_F(FilePrimitivesTest, DotSegmentsAfterALinkedFolderDoNotHideTheLink) {
  put(file("real/settings.json"), "original");
  put(file("real/sub/settings.json"), "inner");
  std::filesystem::create_symlink(file("real"), file("linked"));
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
  };
  for (const auto& [relative, expected] : cases) {
    const auto path = home.path().string() + "/" + relative;
    EXPECT_EQ(read_config_text(files, path).error(), expected) << relative;
    EXPECT_EQ(write_file_atomically(files, path, "new").error(), expected) << relative;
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

TEST_F(FilePrimitivesTest, AFailedFlushOfTheFolderIsReportedAfterTheReplace) {
  const auto path = file("conf/settings.json");
  put(path, "kept");
  FaultFileSystem fs;
  fs.fail_flush_at = {2};  // the file's flush passes, the folder's fails
  EXPECT_EQ(write_file_atomically(fs, path, "replacement").error(), "写入临时配置失败。");
  // The step cannot be taken back; callers compare the file with what they wrote before trusting it.
  EXPECT_EQ(text_of(path), "replacement");
  EXPECT_EQ(all_files(), (std::set<std::string>{"conf", "conf/settings.json"}));
}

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
  auto set_seconds = [&](time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  set_seconds(0);
  EXPECT_EQ(modified_unix_seconds(files, path), 0u);
  set_seconds(1'700'000'123);
  EXPECT_EQ(modified_unix_seconds(files, path), 1'700'000'123u);
  set_seconds(-1);
  EXPECT_EQ(modified_unix_seconds(files, path), std::nullopt);
  EXPECT_EQ(modified_unix_seconds(files, file("missing")), std::nullopt);
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Hashed byte for byte: a byte-order mark is part of the text.
  EXPECT_NE(sha256_hex("\xEF\xBB\xBF{}"), sha256_hex("{}"));
}

}  // namespace
}  // namespace quillmark::store
