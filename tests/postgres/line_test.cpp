// Stations of a line (skav run processes with simulated boards) on one PostgreSQL pool: killed,
// restarted, the server taken away mid-shift, the range used up.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "backends/postgres/pg_pool.h"
#include "postgres/pg_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace skav {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::PgServer;
using test::read_file;

// The records file's lines without the header, as fields.
std::vector<std::vector<std::string>> csv_rows(const std::filesystem::path& file) {
  // As the station writes them: a last field may be empty, a quoted one may hold a comma.
  std::vector<std::vector<std::string>> rows = station::parse_csv(read_file(file));
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One station: a working directory with the examples, its settings and output.
class Station {
 public:
  explicit Station(const std::string& url) : url_(url) {
    dir_.copy_from(std::filesystem::path(SKAV_SOURCE_DIR) / "examples");
  }
  // `tick_ms`: the Station Cycle's period (a board takes some five ticks and its run).
  std::vector<std::string> argv(int boards, int tick_ms = 2) const {
    return {SKAV_BINARY, "run", "--simulate=" + std::to_string(boards), "--boards",
            std::to_string(boards), "--no-barcode", "--pool", url_, "--tick-ms", std::to_string(tick_ms),
            "--timeout", "10", "--settings", (dir_ / "settings.reg").string(), "-C",
            dir_.path().string()};
  }
  void start(int boards, int tick_ms = 2) {
    program_ = std::make_unique<test::BackgroundProgram>(argv(boards, tick_ms), (dir_ / "out.txt").string());
  }
  test::BackgroundProgram& program() { return *program_; }
  std::filesystem::path records() const { return dir_ / "skav-records.csv"; }
  std::string output() const { return read_file(dir_ / "out.txt"); }
  const test::TempDir& dir() const { return dir_; }

 private:
  std::string url_;
  test::TempDir dir_;
  std::unique_ptr<test::BackgroundProgram> program_;
};

class Line : public ::testing::Test {
 protected:
  void make_range(const char* first, const char* last) {
    url_ = PgServer::new_database();
    ASSERT_FALSE(url_.empty());
    test::ProgramResult init = test::run_program(
        {SKAV_BINARY, "pool", "init", "--pool", url_, "--first", first, "--last", last}, 60s);
    ASSERT_EQ(init.exit_code, 0) << init.out << init.err;
  }
  postgres::RangeStatus status() {
    postgres::RangeStatus s;
    Status read = postgres::read_status(url_, s);
    EXPECT_TRUE(read.ok()) << read.message();
    return s;
  }
  // The line's records by written address: host, port, then the record as its file has it.
  std::map<std::string, std::vector<std::string>> table_records() {
    postgres::RecordsReport report;
    Status read = postgres::read_records(url_, "", report);
    EXPECT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(report.unreadable, 0u);
    std::map<std::string, std::vector<std::string>> by_address;
    for (const postgres::LineRecord& line : report.rows) {
      std::vector<std::string> row = {line.host, line.port};
      for (std::string& value : station::record_values(line.record)) row.push_back(std::move(value));
      EXPECT_EQ(by_address.count(row[5]), 0u) << "two records for " << row[5];
      by_address[row[5]] = row;
    }
    return by_address;
  }
  std::string url_;
};
// The tests that take the server away or freeze it: ctest runs each on a server of its own.
class LineOutage : public Line {};

TEST_F(Line, ThreeStationsOneKilledAndRestartedProgramEveryAddressOnce) {
  SKAV_REQUIRE_POSTGRES();
  constexpr int kBoards = 100;
  make_range("020000000000", "0200000003FF");
  std::vector<std::unique_ptr<Station>> stations;
  for (int i = 0; i < 3; ++i) stations.push_back(std::make_unique<Station>(url_));
  for (auto& station : stations) station->start(kBoards);

  // Killed mid-run, at a moment that depends on how far it got.
  Station& victim = *stations[1];
  ASSERT_TRUE(eventually([&] { return csv_rows(victim.records()).size() >= 30; }, 120s))
      << victim.output();
  std::this_thread::sleep_for(7ms);
  EXPECT_TRUE(victim.program().kill_now()) << "it ended before the kill";
  std::size_t before_kill = csv_rows(victim.records()).size();
  ASSERT_LT(before_kill, static_cast<std::size_t>(kBoards));
  victim.start(kBoards - static_cast<int>(before_kill));

  for (auto& station : stations)
    EXPECT_EQ(station->program().wait(300s), 0) << station->output().substr(0, 4000);

  // Every board of every station has an address of the range, none twice.
  std::set<std::string> written;
  int boards = 0;
  for (auto& station : stations) {
    for (const auto& row : csv_rows(station->records())) {
      ++boards;
      ASSERT_GE(row.size(), 11u);
      EXPECT_EQ(row[10 - 1], "pass") << "verdict";
      EXPECT_TRUE(written.insert(row[3]).second) << row[3] << " programmed twice";
    }
  }
  EXPECT_EQ(boards, 3 * kBoards);
  // Every finished board's record is in the table, with the same columns, except at most the
  // one the kill cut off between the station's own records file and the database.
  auto table = table_records();
  int missing = 0;
  for (auto& station : stations) {
    for (const auto& row : csv_rows(station->records())) {
      auto found = table.find(row[3]);
      if (found == table.end()) {
        ++missing;
        continue;
      }
      std::vector<std::string> columns(found->second.begin() + 2, found->second.end());
      EXPECT_EQ(columns, row);
      EXPECT_EQ(found->second[1], "sim0");
    }
  }
  EXPECT_LE(missing, 1);
  // The range's counts add up: each address used is a board programmed, or the one the kill
  // left reserved and unused.
  postgres::RangeStatus s = status();
  EXPECT_EQ(s.free + s.used, 1024);
  EXPECT_GE(s.used, 3 * kBoards);
  EXPECT_LE(s.used, 3 * kBoards + 1);
  EXPECT_EQ(s.finished, static_cast<std::int64_t>(table.size()));
  EXPECT_EQ(static_cast<int>(table.size()) + missing, 3 * kBoards);
}

TEST_F(LineOutage, AStationWaitsWhileTheDatabaseIsAwayAndGoesOnByItself) {
  SKAV_REQUIRE_POSTGRES();
  // Slow enough that boards are left when the server goes: some 150 ms a board.
  constexpr int kBoards = 40;
  make_range("020000000000", "0200000000FF");
  Station station(url_);
  station.start(kBoards, 25);
  ASSERT_TRUE(eventually([&] { return csv_rows(station.records()).size() >= 4; }, 60s))
      << station.output();
  ASSERT_TRUE(PgServer::stop());
  ASSERT_TRUE(eventually([&] {
    return station.output().find("MAC address pool unavailable, waiting: ") != std::string::npos;
  }, 60s)) << station.output();
  std::size_t during = csv_rows(station.records()).size();
  std::this_thread::sleep_for(2500ms);  // away for a while: no board is programmed meanwhile
  EXPECT_EQ(csv_rows(station.records()).size(), during);
  ASSERT_TRUE(PgServer::start());
  EXPECT_EQ(station.program().wait(120s), 0) << station.output();

  std::string out = station.output();
  // Once in the log and once on standard error, which the output takes in too.
  EXPECT_EQ(count_of(out, "MAC address pool unavailable, waiting: "), 2) << out;
  EXPECT_EQ(count_of(out, "MAC address pool available again\r\n"), 1) << out;
  EXPECT_EQ(count_of(out, "MAC address pool available again\n"), 1) << out;
  EXPECT_EQ(out.find("\n\t"), std::string::npos) << "libpq's lines unfolded: " << out;
  std::set<std::string> written;
  for (const auto& row : csv_rows(station.records())) {
    EXPECT_EQ(row[10 - 1], "pass");
    EXPECT_TRUE(written.insert(row[3]).second) << row[3] << " programmed twice";
  }
  EXPECT_EQ(written.size(), static_cast<std::size_t>(kBoards));
  EXPECT_EQ(table_records().size(), static_cast<std::size_t>(kBoards)) << "a record was lost";
  EXPECT_EQ(status().used, kBoards);
}

TEST_F(Line, AUsedUpRangeStopsTheLineWithoutWrapping) {
  SKAV_REQUIRE_POSTGRES();
  make_range("0200000000FE", "0200000000FF");
  Station station(url_);
  test::ProgramResult result = test::run_program(station.argv(4), 120s);
  EXPECT_EQ(result.exit_code, 2) << "the station ended unable to work";
  EXPECT_NE(result.err.find("skav run: the line has stopped: the line's address range "
                            "0200000000FE-0200000000FF is used up"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("No MAC address for this board: the line's address range"), std::string::npos);
  auto rows = csv_rows(station.records());
  ASSERT_EQ(rows.size(), 3u) << "two boards programmed, the third refused";
  EXPECT_EQ(rows[0][3], "02:00:00:00:00:FE");
  EXPECT_EQ(rows[1][3], "02:00:00:00:00:FF");
  EXPECT_EQ(rows[2][3], "") << "nothing written into the third board";
  EXPECT_EQ(rows[2][9], "fail");

  test::ProgramResult shown = test::run_program({SKAV_BINARY, "pool", "status", "--pool", url_}, 60s);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("used      2 (2 boards finished)\nfree      0\n"), std::string::npos) << shown.out;
  test::ProgramResult listed =
      test::run_program({SKAV_BINARY, "records", "--pool", url_, "--csv"}, 60s);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(count_of(listed.out, "\n"), 3) << listed.out;
  EXPECT_EQ(listed.out.find("host,port,time,adapter,board_mac,written_mac,"), 0u) << listed.out;
}

TEST_F(LineOutage, AStalledDatabaseIsSaidUnavailableAndCtrlCEndsTheStation) {
  SKAV_REQUIRE_POSTGRES();
  constexpr int kBoards = 40;
  make_range("020000000000", "0200000000FF");
  Station station(url_);
  station.start(kBoards, 25);
  ASSERT_TRUE(eventually([&] { return csv_rows(station.records()).size() >= 2; }, 60s))
      << station.output();
  {
    PgServer::Frozen frozen;
    ASSERT_TRUE(frozen.ok());
    EXPECT_TRUE(eventually([&] {
      return station.output().find("MAC address pool unavailable, waiting: ") != std::string::npos;
    }, 60s)) << station.output();
    station.program().send(SIGINT);
    // Ended by the interrupt while the server still says nothing: not killed at this bound.
    // Without a usable pool at its end, the station ended unable to work.
    EXPECT_EQ(station.program().wait(60s), 2) << station.output();
  }
  EXPECT_LT(csv_rows(station.records()).size(), static_cast<std::size_t>(kBoards));
}

// Every way a password can be slipped into --pool: none is shown back, by any command.
TEST(LineSecrets, NoCommandShowsAPasswordGivenInThePoolOption) {
  const char* urls[] = {
      "postgresql://line:secret@db.invalid/skav",
      "postgresql://line@db.invalid/skav?password=secret",
      "host=db.invalid password=secret dbname=skav",
      "host=db.invalid password='secret' dbname",
      "postgresql://line:secret/skav",
      "postgresql://line:sec ret@db.invalid/skav",
      "postgresql://line:secret@[::1/skav",
      "postgres://line@db.invalid/skav?password=secret&x",
  };
  for (const char* url : urls) {
    Station station(url);
    std::vector<std::vector<std::string>> commands = {
        station.argv(1),
        {SKAV_BINARY, "pool", "init", "--pool", url, "--first", "020000000000", "--last", "0200000000FF"},
        {SKAV_BINARY, "pool", "status", "--pool", url},
        {SKAV_BINARY, "records", "--pool", url},
    };
    for (const auto& argv : commands) {
      test::ProgramResult result = test::run_program(argv, 30s);
      EXPECT_NE(result.exit_code, 0) << argv[1] << " " << url;
      EXPECT_EQ(result.out.find("secret"), std::string::npos) << argv[1] << " " << url << ": " << result.out;
      EXPECT_EQ(result.err.find("secret"), std::string::npos) << argv[1] << " " << url << ": " << result.err;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(station.dir().path())) {
      if (!entry.is_regular_file() || entry.path().filename() == "out.txt") continue;
      EXPECT_EQ(read_file(entry.path()).find("secret"), std::string::npos) << entry.path() << " " << url;
    }
  }
}

}  // namespace
}  // namespace skav
