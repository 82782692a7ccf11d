// The direct path's own key: made once per installation, private, kept, and never replaced
// behind the user's back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "reach/direct_identity.h"
#include "support/temp_dir.h"

namespace vistaro {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DirectIdentity, IsMadeAtFirstStartReadableByTheUserAloneAndKept) {
  testing::TempDir settings;
  std::string problem;
  ASSERT_TRUE(DirectIdentity::load(settings.path(), std::nullopt, problem)) << problem;
  const std::string key = contents(settings / DirectIdentity::kKeyFile);
  for (const char* file : {DirectIdentity::kKeyFile, DirectIdentity::kCertificateFile}) {
    struct stat status {};
    ASSERT_EQ(stat((settings / file).c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
  }
  ASSERT_TRUE(DirectIdentity::load(settings.path(), std::nullopt, problem)) << problem;
  EXPECT_EQ(contents(settings / DirectIdentity::kKeyFile), key);

  testing::TempDir elsewhere;
  ASSERT_TRUE(DirectIdentity::load(elsewhere.path(), std::nullopt, problem)) << problem;
  EXPECT_NE(contents(elsewhere / DirectIdentity::kKeyFile), key) << "every installation has a key of its own";
}

TEST(DirectIdentity, AnUnreadableKeyOrMissingArchiveIsReportedAndLeftAsItIs) {
  testing::TempDir settings;
  std::ofstream(settings / DirectIdentity::kKeyFile) << "-----BEGIN PRIVATE KEY-----\ngarbage\n";
  std::ofstream(settings / DirectIdentity::kCertificateFile) << "not a certificate";
  std::string problem;
  EXPECT_FALSE(DirectIdentity::load(settings.path(), std::nullopt, problem));
  EXPECT_FALSE(problem.empty());
  EXPECT_EQ(contents(settings / DirectIdentity::kCertificateFile), "not a certificate");

  problem.clear();
  EXPECT_FALSE(DirectIdentity::load(settings.path(), settings / "missing.p12", problem));
  EXPECT_NE(problem.find("missing.p12"), std::string::npos) << problem;
}

}  // namespace
}  // namespace vistaro
