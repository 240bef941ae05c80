// Aliases: the file lookup order, malformed files, writing aliases, and the
// errors of opening an alias that cannot be reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "qvd3/platform/db/database.h"
#include "qvd3/platform/db/database_error.h"
#include "qvd3/platform/db/hide_passwords.h"
#include "qvd3/platform/db/session.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs each test with its own home, config folder and QV_ALIASES, restored
// afterwards.
class AliasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qvaliases_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Save("QV_ALIASES");
    Save("XDG_CONFIG_HOME");
    Save("HOME");
    unsetenv("QV_ALIASES");
    setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    Session::Default().ReloadAliases();
    fs::remove_all(dir_);
  }
  void Save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    session_.GetDatabaseNames(names);
    return names;
  }

  fs::path dir_;
  Session session_;  // a private session: the process-wide one stays untouched
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AliasesTest, FilesAreReadTogetherAndAnEarlierFileWins) {
  Write(dir_ / "xdg/qvd3/aliases.ini", "[fromxdg]\ndriver=sqlite\npath=/tmp/x.db\n"
                                       "[Shared]\ndriver=sqlite\npath=/tmp/xdg-shared.db\n");
  Write(dir_ / "mine.ini", "; comment\n[first]\ndriver=sqlite\npath=/tmp/a.db\n\n[shared]\n"
                           "driver=postgresql\nconninfo=host=/tmp dbname=x\n");
  session_.ReloadAliases();
  EXPECT_EQ(Names(), (std::vector<std::string>{"fromxdg", "Shared"}));
  EXPECT_EQ(session_.FindAlias("shared").location, "/tmp/xdg-shared.db");

  setenv("QV_ALIASES", (dir_ / "mine.ini").c_str(), 1);
  session_.ReloadAliases();
  EXPECT_EQ(Names(), (std::vector<std::string>{"first", "shared", "fromxdg"}));
  AliasDefinition shared = session_.FindAlias("SHARED");
  EXPECT_EQ(shared.engine, EngineKind::PostgreSql);
  EXPECT_EQ(shared.location, "host=/tmp dbname=x");
  EXPECT_EQ(shared.file, (dir_ / "mine.ini").string());
  EXPECT_EQ(session_.FindAlias("fromxdg").file, (dir_ / "xdg/qvd3/aliases.ini").string());

  // A named file that does not exist yet adds nothing; a code alias hides a
  // file alias and carries no file.
  setenv("QV_ALIASES", (dir_ / "missing.ini").c_str(), 1);
  session_.ReloadAliases();
  session_.AddAlias({"Shared", EngineKind::Sqlite, "/tmp/c.db", "/ignored"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"fromxdg", "Shared"}));
  EXPECT_EQ(session_.FindAlias("shared").file, "");
  session_.RemoveAlias("shared");
  EXPECT_EQ(session_.FindAlias("shared").location, "/tmp/xdg-shared.db");
}

TEST_F(AliasesTest, AMalformedFileKeepsTheAliasesReadBefore) {
  Write(dir_ / "xdg/qvd3/aliases.ini", "[kept]\ndriver=sqlite\npath=/tmp/k.db\n");
  session_.ReloadAliases();
  Write(dir_ / "bad.ini", "[broken]\npath=/x\n");
  setenv("QV_ALIASES", (dir_ / "bad.ini").c_str(), 1);
  EXPECT_THROW(session_.ReloadAliases(), EDatabaseError);
  EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
}

TEST_F(AliasesTest, XdgDefaultsToHomeConfig) {
  unsetenv("XDG_CONFIG_HOME");
  Write(dir_ / "home/.config/qvd3/aliases.ini", "[homealias]\ndriver=sqlite\npath=/tmp/h.db\n");
  session_.ReloadAliases();
  EXPECT_EQ(Names(), (std::vector<std::string>{"homealias"}));
  EXPECT_EQ(Session::WritableAliasesFilePath(), dir_ / "home/.config/qvd3/aliases.ini");
}

TEST_F(AliasesTest, MalformedFileNamesFileAndLine) {
  fs::path file = dir_ / "bad.ini";
  setenv("QV_ALIASES", file.c_str(), 1);
  auto expect_error = [&](const std::string& text, const std::string& where) {
    Write(file, text);
    try {
      session_.ReloadAliases();
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string() + ":" + where), std::string::npos) << e.what();
    }
  };
  expect_error("[a]\ndriver=sqlite\npath=/x\nthis is no key\n", "4");
  expect_error("driver=sqlite\n", "1");
  expect_error("[a]\ndriver=oracle\npath=/x\n", "2");
  expect_error("[a]\npath=/x\n", "1");
  expect_error("[a\n", "1");
  // A name the writer could not write back (found by fuzzing).
  expect_error("# one\n[ odd ]name ]\ndriver=sqlite\npath=/x\n", "2");
}

TEST_F(AliasesTest, WritingAliasesKeepsOtherSections) {
  fs::path file = dir_ / "conf/aliases.ini";
  Session::AddAliasToFile(file, {"one", EngineKind::Sqlite, "/tmp/one.db"});
  Session::AddAliasToFile(file, {"two", EngineKind::PostgreSql, "host=h dbname=d"});
  Session::AddAliasToFile(file, {"ONE", EngineKind::Sqlite, "/tmp/changed.db"});
  setenv("QV_ALIASES", file.c_str(), 1);
  session_.ReloadAliases();
  EXPECT_EQ(Names(), (std::vector<std::string>{"two", "ONE"}));
  EXPECT_EQ(session_.FindAlias("one").location, "/tmp/changed.db");
  EXPECT_TRUE(Session::RemoveAliasFromFile(file, "two"));
  EXPECT_FALSE(Session::RemoveAliasFromFile(file, "two"));
  session_.ReloadAliases();
  EXPECT_EQ(Names(), (std::vector<std::string>{"ONE"}));
}

TEST_F(AliasesTest, UnknownAliasNamesTheFilesSearched) {
  setenv("QV_ALIASES", (dir_ / "mine.ini").c_str(), 1);
  Write(dir_ / "xdg/qvd3/aliases.ini", "[other]\ndriver=sqlite\npath=/tmp/o.db\n");
  try {
    session_.Database("nowhere");
    FAIL();
  } catch (const EDatabaseError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("'nowhere'"), std::string::npos) << message;
    EXPECT_NE(message.find((dir_ / "mine.ini").string() + " (absent)"), std::string::npos) << message;
    EXPECT_NE(message.find((dir_ / "xdg/qvd3/aliases.ini").string() + ","), std::string::npos) << message;
    EXPECT_NE(message.find("/etc/qvd3/aliases.ini"), std::string::npos) << message;
  }
}

TEST_F(AliasesTest, AMalformedDefinitionIsRefusedBeforeAnythingIsWritten) {
  fs::path file = dir_ / "aliases.ini";
  Session::AddAliasToFile(file, {"good", EngineKind::PostgreSql, "host=db1 port=5433 dbname='a b'"});
  const std::string before = Read(file);
  for (const AliasDefinition& bad : {AliasDefinition{"pg", EngineKind::PostgreSql, "host=db1 dbname"},
                                     AliasDefinition{"pg", EngineKind::PostgreSql, "nokey=1"},
                                     AliasDefinition{"pg", EngineKind::PostgreSql, "dbname='unclosed"},
                                     AliasDefinition{"lite", EngineKind::Sqlite, ""},
                                     AliasDefinition{"[x]", EngineKind::Sqlite, "/tmp/x.db"}}) {
    try {
      Session::AddAliasToFile(file, bad);
      ADD_FAILURE() << "accepted " << bad.location;
    } catch (const EDatabaseError& e) {
      if (!bad.location.empty() && bad.engine == EngineKind::PostgreSql) {
        EXPECT_NE(std::string(e.what()).find("Alias 'pg': invalid PostgreSQL connection string"), std::string::npos)
            << e.what();
      }
    }
    EXPECT_THROW(session_.AddAlias(bad), EDatabaseError) << bad.location;
  }
  EXPECT_EQ(Read(file), before);
  EXPECT_FALSE(session_.HasAlias("pg"));
}

TEST_F(AliasesTest, MissingSqliteFile) {
  fs::path missing = dir_ / "missing.db";
  session_.AddAlias({"gone", EngineKind::Sqlite, missing.string()});
  try {
    session_.Database("gone");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'gone'"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(AliasesTest, CreatedSqliteDatabaseOpensAndIsNotOverwritten) {
  fs::path file = dir_ / "new.db";
  Session::CreateSqliteDatabase(file);
  EXPECT_THROW(Session::CreateSqliteDatabase(file), EDatabaseError);
  session_.AddAlias({"fresh", EngineKind::Sqlite, file.string()});
  session_.Database("fresh").ExecDirect("CREATE TABLE T (A INTEGER)");
  // A file that is not a database is refused with the alias named.
  Write(dir_ / "junk.db", "this is not a database file, just some text that is long enough....");
  session_.AddAlias({"junk", EngineKind::Sqlite, (dir_ / "junk.db").string()});
  try {
    session_.Database("junk");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'junk'"), std::string::npos) << e.what();
  }
}

TEST_F(AliasesTest, UnreachablePostgresServerNamesAlias) {
  session_.AddAlias({"deadpg", EngineKind::PostgreSql,
                     "host=" + (dir_ / "nosocket").string() + " dbname=x connect_timeout=2"});
  try {
    session_.Database("deadpg");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'deadpg'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

namespace fs = std::filesystem;

// The aliases file may hold conninfo passwords; rewriting it must neither
// widen who can read it nor follow a link someone planted beside it.
class AliasesFileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_aliases_write_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static unsigned ModeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  // Every name in the folder but the ones given.
  std::vector<std::string> Others(std::initializer_list<std::string> known) const {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
  }
  fs::path dir_;
};

TEST_F(AliasesFileWriteTest, ANewFileIsTheOwnersAndAnExistingOneKeepsItsMode) {
  const mode_t umask_before = ::umask(022);
  const fs::path file = dir_ / "aliases.ini";
  Session::AddAliasToFile(file, {"pg", EngineKind::PostgreSql, "host=db1 password=s3cret"});
  EXPECT_EQ(ModeOf(file), 0600u);

  ::chmod(file.c_str(), 0640);
  Session::AddAliasToFile(file, {"two", EngineKind::Sqlite, "/tmp/two.db"});
  EXPECT_EQ(ModeOf(file), 0640u);
  ::chmod(file.c_str(), 0600);
  Session::AddAliasToFile(file, {"three", EngineKind::Sqlite, "/tmp/three.db"});
  EXPECT_TRUE(Session::RemoveAliasFromFile(file, "two"));
  ::umask(umask_before);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(Others({"aliases.ini"}), std::vector<std::string>{}) << "a temporary file was left behind";
  EXPECT_EQ(Session::FindAliasInFile(file, "pg")->location, "host=db1 password=s3cret");
}

TEST_F(AliasesFileWriteTest, ALinkPlantedAtATemporaryNameIsNotFollowed) {
  const fs::path file = dir_ / "aliases.ini";
  const fs::path victim = dir_ / "victim";
  { std::ofstream(victim) << "untouched\n"; }
  Session::AddAliasToFile(file, {"one", EngineKind::Sqlite, "/tmp/one.db"});
  // The names a rewrite could pick that an attacker can guess.
  for (const char* name : {"aliases.ini.tmp", ".aliases.ini.tmp", "aliases.ini~", ".aliases.ini.swp"})
    fs::create_symlink(victim, dir_ / name);
  Session::AddAliasToFile(file, {"pg", EngineKind::PostgreSql, "host=db password=s3cret"});
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "untouched\n");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_TRUE(Session::FindAliasInFile(file, "pg").has_value());
  EXPECT_EQ(Others({"aliases.ini", "victim", "aliases.ini.tmp", ".aliases.ini.tmp", "aliases.ini~",
                    ".aliases.ini.swp"}),
            std::vector<std::string>{});
}

TEST_F(AliasesFileWriteTest, AFileThatCannotBeReplacedIsAnErrorNamingItAndLeavesNothingBehind) {
  // A folder where the file should be: the temporary file is made, the
  // rename fails, and the temporary file goes again.
  const fs::path file = dir_ / "aliases.ini";
  fs::create_directories(file / "inside");
  try {
    Session::AddAliasToFile(file, {"one", EngineKind::Sqlite, "/tmp/one.db"});
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(Others({"aliases.ini"}), std::vector<std::string>{});
}

TEST(HidePasswordsTest, HidesEveryFormOfPasswordAndKeepsTheRest) {
  EXPECT_EQ(HidePasswords("host=db1 password=s3cret user=app"), "host=db1 password=*** user=app");
  EXPECT_EQ(HidePasswords("host=db1 PASSWORD = 'a b\\' c' dbname=x"), "host=db1 PASSWORD = *** dbname=x");
  EXPECT_EQ(HidePasswords("sslpassword=key1 sslmode=verify-full"), "sslpassword=*** sslmode=verify-full");
  EXPECT_EQ(HidePasswords("alias 'pg' (postgresql host=h password=a&b) refused"),
            "alias 'pg' (postgresql host=h password=*** refused");
  EXPECT_EQ(HidePasswords("postgresql://app:s3cret@db1:5432/sec?sslmode=require"),
            "postgresql://app:***@db1:5432/sec?sslmode=require");
  EXPECT_EQ(HidePasswords("uri postgres://app:p%40ss@db1/sec and more"), "uri postgres://app:***@db1/sec and more");
  EXPECT_EQ(HidePasswords("postgresql://db1/sec?user=app&password=s3cret&sslmode=require"),
            "postgresql://db1/sec?user=app&password=***&sslmode=require");
  EXPECT_EQ(HidePasswords("postgresql://app@db1/sec host=x mypassword=keep"),
            "postgresql://app@db1/sec host=x mypassword=keep");
  EXPECT_EQ(HidePasswords("no secrets here"), "no secrets here");
}

}  // namespace
}  // namespace qv
