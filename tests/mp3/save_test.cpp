// Saving when the disk is full or the folder refuses new files: a French error and no file,
// neither the final one nor the temporary one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "mp3/lame.h"
#include "report/export.h"

namespace {

JoinedMp3 joined_of(std::size_t bytes) {
  JoinedMp3 mp3;
  mp3.header = std::string(417, 'h');
  mp3.chunks = {std::string(bytes / 2, 'f'), std::string(bytes - bytes / 2, 'g')};
  mp3.audio_size = bytes;
  return mp3;
}

std::filesystem::path fresh_folder(const char* name) {
  std::filesystem::path folder = lame::scratch() / name;
  lame::run("chattr -i '" + folder.string() + "'");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

bool empty_folder(const std::filesystem::path& folder) {
  return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

// The process may write files of at most `bytes` while it lives; a longer write fails as on a
// full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_{};
};

}  // namespace

TEST(ExportSave, AFullDiskLeavesNoFile) {
  std::filesystem::path folder = fresh_folder("full");
  Result<std::filesystem::path> saved = [&] {
    FileSizeLimit limit(64 * 1024);
    return save_mp3(folder, "lettre.pdf", joined_of(1 << 20));
  }();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "L'audio n'a pas pu être enregistré.\nFile too large");
  EXPECT_TRUE(empty_folder(folder));
}

TEST(ExportSave, AFolderThatRefusesFilesLeavesNoFile) {
  std::filesystem::path folder = fresh_folder("refusing");
  if (lame::run("chattr +i '" + folder.string() + "'") != 0) GTEST_SKIP() << "no immutable folders here";
  Result<std::filesystem::path> saved = save_mp3(folder, "lettre.pdf", joined_of(1000));
  lame::run("chattr -i '" + folder.string() + "'");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "L'audio n'a pas pu être enregistré.\nOperation not permitted");
  EXPECT_TRUE(empty_folder(folder));
}
