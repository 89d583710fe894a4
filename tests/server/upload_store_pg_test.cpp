// The PostgreSQL store, where it differs from the SQLite one: the database restarting
// under the server, several servers sharing it, and its schema's version. Run only under
// pg_virtualenv (RAZUROZAVI_TEST_POSTGRESQL set); the tests both stores pass run there too.

#include "upload_store_pg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "support/run_command.h"
#include "test_database.h"
#include "web_store.h"

namespace {

class PgStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TestingOnPostgres()) {
            GTEST_SKIP() << "no PostgreSQL to test against (run under pg_virtualenv)";
        }
        db = FreshTestDatabase("");
    }
    std::string db;
};

UploadHeader Card(long serial) {
    UploadHeader header;
    header.serial = serial;
    header.stamp = {12, 30, 0, 10, 6, 24};
    return header;
}

// The throw-away cluster of pg_virtualenv, stopped or started.
bool Cluster(const std::string& action) {
    const char* version = std::getenv("PGVERSION");
    return version != nullptr &&
           RunShell("pg_ctlcluster " + std::string(version) + " regress " + action + " 2>&1")
                   .status == 0;
}

}  // namespace

TEST_F(PgStoreTest, ARestartedDatabaseFailsTheStoresWhileDownAndIsUsedAgainOnceBack) {
    std::string error;
    const std::unique_ptr<UploadStore> store = UploadStore::Open(db, &error);
    ASSERT_TRUE(store) << error;
    const std::unique_ptr<WebStore> web = WebStore::Open(db, &error);
    ASSERT_TRUE(web) << error;
    ASSERT_TRUE(store->Store("127.0.0.1", Card(1), {10, 20}));

    ASSERT_TRUE(Cluster("stop"));
    std::string why;
    EXPECT_FALSE(store->Store("127.0.0.1", Card(2), {30}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(web->CardCount(), 0);  // nothing to read, and no crash

    ASSERT_TRUE(Cluster("start"));
    // Both connections broke with the restart: each is made again at its next use.
    EXPECT_TRUE(store->Store("127.0.0.1", Card(2), {30}, &why)) << why;
    EXPECT_EQ(web->CardCount(), 2);
    const std::vector<StoredUpload> uploads = store->List();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(web->Readings(uploads[1].id), std::vector<int>{30});
}

TEST_F(PgStoreTest, ServersSharingTheDatabaseSeeEachOthersUploadsAndStoreARecordingOnce) {
    std::string error;
    const std::unique_ptr<UploadStore> first = UploadStore::Open(db, &error);
    ASSERT_TRUE(first) << error;
    const std::unique_ptr<UploadStore> second = UploadStore::Open(db, &error);
    ASSERT_TRUE(second) << error;
    // The same recording reaching both servers at once, many times over.
    for (long serial = 1; serial <= 20; ++serial) {
        bool stored_first = false;
        bool stored_second = false;
        std::thread a([&] { stored_first = first->Store("10.0.0.1", Card(serial), {1, 2, 3}); });
        std::thread b([&] { stored_second = second->Store("10.0.0.2", Card(serial), {1, 2, 3}); });
        a.join();
        b.join();
        EXPECT_TRUE(stored_first && stored_second) << serial;
    }
    ASSERT_TRUE(first->Store("10.0.0.1", Card(99), {4}));
    EXPECT_EQ(second->List().size(), 21u);
    const std::unique_ptr<WebStore> web = WebStore::Open(db, &error);
    ASSERT_TRUE(web) << error;
    EXPECT_EQ(web->CardCount(), 21);
    EXPECT_EQ(web->Card(7)->uploads, 1);
    EXPECT_EQ(web->Cards(0, 1).front().serial, 99);
}

TEST_F(PgStoreTest, TheSchemaIsMadeOnceAndANewerOneIsRefused) {
    std::string error;
    ASSERT_TRUE(UploadStore::Open(db, &error)) << error;
    const std::unique_ptr<UploadStore> again = UploadStore::Open(db, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(again->Store("127.0.0.1", Card(5), {1}));

    ASSERT_TRUE(RunOnTestPostgres("INSERT INTO razurozavi_schema (version) VALUES (" +
                                  std::to_string(kPgSchemaVersion + 1) + ")"));
    EXPECT_FALSE(UploadStore::Open(db, &error));
    EXPECT_EQ(error, "the database's schema " + std::to_string(kPgSchemaVersion + 1) +
                         " is newer than this server's " + std::to_string(kPgSchemaVersion));
}

TEST(PgUri, APasswordOnTheCommandLineIsRefusedBeforeConnecting) {
    for (const std::string uri : {"postgresql://site:secret@db.example/uploads",
                                  "postgresql://db.example/uploads?password=secret"}) {
        const ShellResult run =
            RunShell(std::string(RAZUROZAVI_SERVER) + " --list --db '" + uri + "' 2>&1");
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("~/.pgpass or PGPASSWORD"), std::string::npos) << run.output;
    }
    EXPECT_FALSE(PgUriHasPassword("postgresql://site@db.example/uploads"));
}
