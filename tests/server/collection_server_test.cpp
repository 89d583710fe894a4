// The collection server: what uploads store, and that bad or slow clients store nothing.

#include "collection_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cloud/fake_cloud_server.h"
#include "files/file.h"
#include "logger/graph_series.h"
#include "support/recording_window_layer.h"
#include "support/run_command.h"
#include "upload_store_pg.h"
#include "web_fixture.h"

namespace {

constexpr int kIdleMs = 300;

// What the server answers to `bytes`; empty when it closed without a word.
std::string Answer(const SocketHandle& s, std::span<const std::uint8_t> bytes) {
    SendAll(s.Get(), bytes, 2000);
    std::array<std::uint8_t, 16> reply{};
    const ssize_t got = ReceiveOnce(s.Get(), reply, 2000);
    return got > 0 ? std::string(reply.begin(), reply.begin() + got) : "";
}

class CollectionServerTest : public ::testing::Test {
  protected:
    TempWorkingDir dir;
    const std::string db = FreshTestDatabase("uploads.sqlite");
    LoopbackCollectionServer loopback{db, kIdleMs};
    UploadStore& store = *loopback.store;
    RecordingWindowLayer windows;
};

}  // namespace

TEST_F(CollectionServerTest, StoresWhatTheCommandLineUploads) {
    ImageSpec spec;
    spec.start = {15, 45, 12, 10, 6, 2024};
    spec.description = "Sala \xE7";  // a Windows-1252 byte
    const MemoryImage image = RampImage(9000, 0, spec);
    ASSERT_TRUE(WeatherStationExport("card.mvta", image));
    const ShellResult upload =
        RunShell(std::string(RAZUROZAVI_CLI) + " upload card.mvta --host 127.0.0.1 --tcp-port " +
                 std::to_string(loopback.server->Port()));
    EXPECT_EQ(upload.status, 0) << upload.output;
    // A line, an escape sequence, a quote and a C1 control (0x81) forged in a description.
    ASSERT_TRUE(store.Store("127.0.0.1", TestHeader(5, "a\n9 received=x\x1b[2J\"\\\x81"), {1, 2}));
    // 10.06.2024 09:45:15 in Brasília plus 9001 minutes: 16.06.24 15:46:15.
    const ShellResult list = RunShell(std::string(RAZUROZAVI_SERVER) + " --list --db " + db);
    EXPECT_NE(list.output.find(" descricao=\"Sala ç\" readings=9000 sample_points=1000 "
                               "sample_rate=60 low=-10.0 high=25.0 start_delay=0 alarm_delay=0 "
                               "end=\"16.06.24 15:46:15\""),
              std::string::npos)
        << list.output;
    EXPECT_NE(list.output.find(" descricao=\"a\\n9 received=x\\x1B[2J\\\"\\\\\\u0081\" "),
              std::string::npos)
        << list.output;
    EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 2);
}

TEST_F(CollectionServerTest, BadAndSlowClientsStoreNothingAndTwentyUploadsAtOnceAreAllStoredOnce) {
    const Bytes header = BuildHeaderMessage(MakeUploadHeader({}, CALENDAR{}, FirmwareVersion{}));
    const Bytes full = BuildDataPacket(std::vector<int>(PACOTE_ENVIO_DADOS, 250));
    const Bytes small = BuildDataPacket(std::vector<int>(10, 250));
    // Each session: what the client sends and what the server answers, then it closes.
    const std::vector<std::vector<std::pair<Bytes, std::string>>> sessions = {
        {{Bytes(END_MESSAGE.begin(), END_MESSAGE.end()), "ee"}},
        // A count above 8000 is refused before any of its readings are read.
        {{header, "cc"}, {{0x11, 0x23, 0x28, 0x00}, "ee"}},
        // More readings than a card holds.
        {{header, "cc"}, {full, "cc"}, {full, "cc"}, {full, "cc"}, {full, "cc"}, {full, "ee"}},
        // Complete messages but no end message.
        {{header, "cc"}, {small, "cc"}, {header, "ee"}},
        // Slow: half a packet, then silence until the server gives up.
        {{header, "cc"}, {Bytes(small.begin(), small.begin() + 10), ""}},
    };
    for (const auto& session : sessions) {
        const SocketHandle s(ConnectFrom("127.0.0.1", loopback.server->Port()));
        const auto begin = std::chrono::steady_clock::now();
        for (const auto& [bytes, answer] : session) {
            EXPECT_EQ(Answer(s, bytes), answer) << session.size();
        }
        std::array<std::uint8_t, 16> rest{};
        EXPECT_TRUE(WaitReadable(s.Get(), 1000) && recv(s.Get(), rest.data(), rest.size(), 0) <= 0);
        if (session.back().second.empty()) {
            EXPECT_GE(std::chrono::steady_clock::now() - begin,
                      std::chrono::milliseconds(kIdleMs - 50));
        }
    }
    EXPECT_TRUE(store.List().empty());
    // Still serving: twenty at once, from none to the largest memory's readings.
    std::vector<MemoryImage> images;
    for (int k = 0; k < 20; ++k) {
        images.push_back(RampImage(k == 18 ? 8000 : k == 19 ? 32000 : 100 * k, k, {.serial = k}));
    }
    GraphData(images[0]);  // the same start time and interval for all
    {
        std::vector<std::jthread> clients;
        for (const MemoryImage& image : images) {
            clients.emplace_back([&image, this] { UploadImage(image, loopback.Address()); });
        }
    }
    const std::vector<StoredUpload> uploads = store.List();
    ASSERT_EQ(uploads.size(), 20u);
    for (const StoredUpload& u : uploads) {
        EXPECT_EQ(store.Readings(u.id), UploadedTenths(images.at(u.serial))) << u.serial;
    }
}

// Whatever is wrong in the command line is said before anything is bound or opened.
TEST(ServerCommandLine, WhatCannotWorkIsRefusedBeforeAnythingStarts) {
    TempWorkingDir dir;
    WriteFileBytes("alerts.conf", "limits all\nsilence all hours=x\n");
    WriteFileBytes("ruim.perfil", "calor: temperature >= quente\n");
    // A device for a file is refused, not read without end.
    WriteFileBytes("zero.conf",
                   "webhook https://127.0.0.1:1/x secret-file=/dev/zero\nlimits all\n");
    struct Refusal {
        std::vector<std::string> options;
        int status;
        std::string said;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{"--verify", "--db", "typo.sqlite"}, 1, "typo.sqlite: no such database\n"},
             {{"--alerts", "alerts.conf"},
              1,
              "alerts.conf:2: expected hours=N, N from 1 to 8784\n"},
             {{"--alerts", "/dev/zero"}, 1, "/dev/zero: too long for a rules file\n"},
             {{"--alerts", "zero.conf"}, 1, "cannot read /dev/zero: not a secret, too long\n"},
             {{"--profile", "nenhum-assim"}, 1, "Perfil não encontrado: nenhum-assim\n"},
             {{"--profile", "ruim.perfil"}, 1, "Perfil inválido: ruim.perfil, linha 1: "},
             {{"--bind", "0.0.0.0", "--web-port", "40999"},
              1,
              "the web view on 0.0.0.0, which is not a loopback address, needs "
              "--web-password-file\n"},
             {{"--list", "--db", "postgresql://site:secret@db.example/uploads"},
              2,
              "~/.pgpass or PGPASSWORD"}}) {
        std::vector<std::string> argv = {RAZUROZAVI_SERVER, "--port", "0", "--db", "u.sqlite"};
        argv.insert(argv.end(), r.options.begin(), r.options.end());
        const CommandResult run = RunCommand(argv);
        EXPECT_EQ(run.exit_status, r.status) << r.options[0] << run.err;
        EXPECT_NE(run.err.find(r.said), std::string::npos) << r.options[0] << run.err;
        EXPECT_TRUE(r.status == 2 || run.err.starts_with("razurozavi-server: ")) << run.err;
        EXPECT_EQ(run.out, "") << r.options[0];
    }
    EXPECT_FALSE(std::filesystem::exists("typo.sqlite"));
    EXPECT_TRUE(PgUriHasPassword("postgresql://db.example/uploads?password=secret"));
    EXPECT_FALSE(PgUriHasPassword("postgresql://site@db.example/uploads"));
}
