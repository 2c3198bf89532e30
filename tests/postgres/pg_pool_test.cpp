// The line's address pool against a real PostgreSQL server (a private one per test program).

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/station_setup.h"
#include "core/log.h"
#include "core/station/records.h"
#include "backends/postgres/connection.h"
#include "backends/postgres/pg_pool.h"
#include "postgres/pg_support.h"
#include "support/temp_dir.h"
#include "support/digits.h"

namespace skav {
namespace {

using namespace std::chrono_literals;
using postgres::PgAddressPool;
using settings::PoolCode;
using settings::PoolResult;
using settings::Reservation;
using test::PgServer;

using test::digits;

settings::BoardOutcome outcome_of(const char* adapter, const char* written, const char* verdict) {
  station::BoardRecord record;
  record.time = "2026-01-02T03:04:05+00:00";
  record.adapter = adapter;
  record.board_mac = "02:00:00:00:00:01";
  record.written_mac = written;
  record.step(station::StepSlot::kEnvironment) = station::Verdict::kPass;
  record.overall = station::Verdict::kPass;
  record.seconds = 1.5;
  return {verdict, station::record_columns(record)};
}

class PgPool : public ::testing::Test {
 protected:
  // A fresh database with the range [first, last].
  void make_range(const char* first, const char* last) {
    url_ = PgServer::new_database();
    ASSERT_FALSE(url_.empty()) << "createdb failed";
    Status made = postgres::init_range(url_, digits(first), digits(last));
    ASSERT_TRUE(made.ok()) << made.message();
  }
  PoolResult<Reservation> take(PgAddressPool& pool, const char* port, Reservation& out,
                               const char* exact = nullptr) {
    PoolResult<Reservation> result =
        pool.reserve(&log_, exact ? digits(exact) : MacDigits::kDefault, exact != nullptr, port);
    if (result.ok()) out = result.value;
    return result;
  }
  postgres::RangeStatus status() {
    postgres::RangeStatus s;
    Status read = postgres::read_status(url_, s);
    EXPECT_TRUE(read.ok()) << read.message();
    return s;
  }
  std::string url_;
  StringLog log_;
};
// The tests that take the server away or freeze it: ctest runs each on a server of its own.
class PgPoolOutage : public PgPool {};

TEST(PgUrl, PasswordsAndForeignSchemesAreRefusedAndMessagesCarryNoSecret) {
  struct Case {
    const char* url;
    bool ok;
    const char* says;
  } cases[] = {
      {"postgresql://line@db.example/skav", true, ""},
      {"postgresql:///skav?host=/run/postgresql", true, ""},
      {"postgres://line@db.example:5433/skav?sslmode=require", true, ""},
      {"postgresql://line:s3cret@db.example/skav", false, "~/.pgpass"},
      {"postgresql://line@db.example/skav?password=s3cret", false, "PGPASSWORD"},
      {"mysql://line@db.example/skav", false, "postgresql://"},
      {"postgresql://line@db.example/skav?nonsense=1", false, "does not parse"},
      // Mistyped: libpq's own messages quote what they could not take.
      {"postgresql://line:s3cret/skav", false, "port is not a number"},
      {"postgresql://line:s3c ret@db.example/skav", false, "~/.pgpass"},
      {"postgresql://line:s3cret@[::1/skav", false, "does not parse"},
      {"postgresql://line@db.example/skav?password=s3cret&x", false, "does not parse"},
  };
  for (const Case& c : cases) {
    Status checked = postgres::check_url(c.url);
    EXPECT_EQ(checked.ok(), c.ok) << c.url << ": " << checked.message();
    EXPECT_NE(checked.message().find(c.says), std::string::npos) << c.url << ": " << checked.message();
    EXPECT_EQ(checked.message().find("s3cret"), std::string::npos) << c.url;
  }
  EXPECT_EQ(postgres::describe_url("postgresql://line@db.example:5433/skav"),
            "database skav as line on db.example port 5433");
}

// A server that takes connections and never answers, and time that passes at once: each wait
// for the server's socket moves a ManualClock on by the wait's length.
class SilentServer {
 public:
  SilentServer() {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (dir_ / ".s.PGSQL.5432").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket_, 8), 0);
  }
  ~SilentServer() { ::close(socket_); }
  std::string url() const { return "postgresql:///skav?host=" + dir_.path().string(); }

 private:
  test::TempDir dir_;
  int socket_ = -1;
};

class PassingTime : public postgres::SocketWait {
 public:
  Clock& clock() override { return clock_; }
  bool wait(int, bool, Clock::duration at_most) override {
    if (before_wait) before_wait(clock_.now().time_since_epoch());
    clock_.advance(at_most);
    return false;
  }
  std::function<void(Clock::duration)> before_wait;

 private:
  ManualClock clock_;
};

// Real waits on the real socket, on a clock that runs kSpeed times faster than the system's:
// a pool's 12-second limit against a real, silent server passes in under two seconds.
class FastTime : public postgres::SocketWait {
 public:
  static constexpr int kSpeed = 8;
  Clock& clock() override { return clock_; }
  bool wait(int socket, bool write, Clock::duration at_most) override {
    Clock::time_point start = steady_clock().now();
    bool ready = postgres::system_wait().wait(socket, write, at_most / kSpeed);
    clock_.advance(ready ? (steady_clock().now() - start) * kSpeed : at_most);
    return ready;
  }

 private:
  ManualClock clock_;
};

TEST(PgDeadline, ASilentServerIsGivenUpAtTheLimitAndAStopEndsTheWaitSooner) {
  struct Case {
    std::optional<Clock::duration> stop_at;
    Clock::duration ends_at;
    const char* says;
  } cases[] = {
      {std::nullopt, postgres::kConnectLimit, "no connection within 5 s"},
      {2s, 2s + postgres::kStopGrace, "no connection before the station stopped"},
  };
  for (const Case& c : cases) {
    SilentServer server;
    PassingTime time;
    PgAddressPool pool(server.url(), "station-a", {}, {}, time);
    time.before_wait = [&](Clock::duration now) {
      if (c.stop_at && now >= *c.stop_at) pool.interrupt();
    };
    StringLog log;
    PoolResult result = pool.reserve(&log, MacDigits::kDefault, false, "eth1");
    EXPECT_EQ(result.code, PoolCode::kUnavailable);
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    EXPECT_EQ(time.clock().now().time_since_epoch(), c.ends_at) << c.says;
  }
}

TEST(PgRange, GroupAddressesAreRefused) {
  struct Case {
    const char* first;
    const char* last;
    const char* group;
  } cases[] = {
      {"010000000000", "010000000010", "010000000000"},
      {"00FFFFFFFFF0", "010000000005", "010000000000"},  // carries into a group first byte
      {"FFFFFFFFFFFF", "FFFFFFFFFFFF", "FFFFFFFFFFFF"},  // broadcast
      {"000000000000", "FFFFFFFFFFFF", "010000000000"},  // the whole address space
  };
  for (const Case& c : cases) {
    // Refused before anything connects: no server needed.
    Status made = postgres::init_range("postgresql:///skav?host=/nonexistent", digits(c.first), digits(c.last));
    EXPECT_FALSE(made.ok()) << c.first;
    EXPECT_NE(made.message().find(std::string("group (multicast) addresses, ") + c.group + " first"),
              std::string::npos)
        << made.message();
  }
}

TEST(PgUrl, AddressesAreTheir48BitValue) {
  EXPECT_EQ(postgres::address_value(digits("000000000000")), 0);
  EXPECT_EQ(postgres::address_value(digits("0011223344fF")), 0x0011223344ffLL);
  EXPECT_EQ(postgres::address_value(digits("FFFFFFFFFFFF")), 0xffffffffffffLL);
  EXPECT_EQ(MacDigits::text(postgres::address_digits(0x0011223344ffLL)), "0011223344FF");
}

TEST(PgSetup, ThePoolOptionIsCheckedBeforeAStationIsBuilt) {
  test::TempDir dir;
  struct Case {
    std::string pool;
    std::string mac;
    const char* says;
  } cases[] = {
      {"postgresql://line:s3cret@localhost/skav", "", "~/.pgpass"},
      {"postgresql://line@localhost/skav", "001122334455", "--mac"},
      {"sqlite:pool.db", "", "file:PATH or postgresql://"},
      {"file:", "", "file:PATH or postgresql://"},
  };
  for (const Case& c : cases) {
    app::SetupOptions options;
    options.simulate = 1;
    options.settings = dir / "settings.reg";
    options.dir = dir.path();
    options.pool = c.pool;
    options.mac = c.mac;
    StringLog log;
    std::unique_ptr<app::StationSetup> setup;
    Status made = app::StationSetup::create(options, log, nullptr, setup);
    EXPECT_FALSE(made.ok()) << c.pool;
    EXPECT_EQ(setup, nullptr);
    EXPECT_NE(made.message().find(c.says), std::string::npos) << c.pool << ": " << made.message();
  }
}

TEST_F(PgPool, AddressesComeInOrderUntilTheRangeIsUsedUpAndNeverWrap) {
  SKAV_REQUIRE_POSTGRES();
  make_range("0011223300FD", "0011223300FF");
  PgAddressPool pool(url_, "station-a");
  ASSERT_TRUE(pool.check_ready().ok());
  PoolResult<MacDigits::Digits> shown = pool.read_next(&log_);
  ASSERT_TRUE(shown.ok()) << shown.message;
  EXPECT_EQ(MacDigits::text(shown.value), "0011223300FD");
  // The address shown next never lies outside the range: after the last, the last stays.
  const char* expected[][2] = {{"0011223300FD", "0011223300FE"},
                               {"0011223300FE", "0011223300FF"},
                               {"0011223300FF", "0011223300FF"}};
  for (const auto& [address, next] : expected) {
    Reservation r;
    ASSERT_TRUE(take(pool, "eth1", r).ok());
    EXPECT_EQ(MacDigits::text(r.address), address);
    EXPECT_EQ(MacDigits::text(r.next), next);
  }
  EXPECT_EQ(pool.read_next(&log_).code, PoolCode::kExhausted) << "a used-up range shows no next address";
  Reservation none;
  PoolResult exhausted = take(pool, "eth1", none);
  EXPECT_EQ(exhausted.code, PoolCode::kExhausted);
  EXPECT_EQ(exhausted.message, "the line's address range 0011223300FD-0011223300FF is used up");
  EXPECT_EQ(take(pool, "eth1", none).code, PoolCode::kExhausted) << "still none: no wrap";
  postgres::RangeStatus s = status();
  EXPECT_EQ(s.used, 3);
  EXPECT_EQ(s.free, 0);
  EXPECT_EQ(MacDigits::text(postgres::address_digits(s.last_handed)), "0011223300FF");
  ASSERT_EQ(s.stations.size(), 1u);
  EXPECT_EQ(s.stations[0].host, "station-a");
  EXPECT_EQ(s.stations[0].port, "eth1");
  EXPECT_EQ(s.stations[0].reserved, 3);
}

// The range's next address may fall back (a crash that lost its last steps, or a hand in the
// database): what was claimed stays claimed, and the search goes on past it.
TEST_F(PgPool, ACursorSetBackHandsOutNoAddressTwice) {
  SKAV_REQUIRE_POSTGRES();
  make_range("001122330040", "00112233004F");
  PgAddressPool pool(url_, "station-a");
  std::vector<std::string> given;
  for (int i = 0; i < 3; ++i) {
    Reservation r;
    ASSERT_TRUE(take(pool, "eth1", r).ok());
    given.push_back(MacDigits::text(r.address));
  }
  ASSERT_EQ(test::PgServer::query(url_, "UPDATE skav_range SET next_address = first_address + 1 "
                                        "RETURNING to_hex(next_address)"),
            "1122330041");
  for (int i = 0; i < 2; ++i) {
    Reservation r;
    ASSERT_TRUE(take(pool, "eth1", r).ok());
    given.push_back(MacDigits::text(r.address));
  }
  EXPECT_EQ(given, (std::vector<std::string>{"001122330040", "001122330041", "001122330042",
                                             "001122330043", "001122330044"}));
  EXPECT_EQ(status().used, 5);
}

TEST_F(PgPool, AnEnteredAddressIsTakenOnlyInsideTheRangeAndOnlyOnce) {
  SKAV_REQUIRE_POSTGRES();
  make_range("001122330010", "00112233001F");
  PgAddressPool pool(url_, "station-a");
  struct Case {
    const char* entered;
    PoolCode code;
    const char* says;
  } cases[] = {
      {"001122330012", PoolCode::kDone, ""},
      {"001122330012", PoolCode::kRefused, "001122330012 was handed out already (station-a eth1, "},
      {"00112233000F", PoolCode::kRefused, "00112233000F lies outside the line's range 001122330010-00112233001F"},
      {"001122330020", PoolCode::kRefused, "001122330020 lies outside the line's range"},
      {"00112233001F", PoolCode::kDone, ""},
  };
  for (const Case& c : cases) {
    Reservation r;
    PoolResult result = take(pool, "eth1", r, c.entered);
    EXPECT_EQ(result.code, c.code) << c.entered << ": " << result.message;
    EXPECT_EQ(result.message.find(c.says), 0u) << c.entered << ": " << result.message;
    if (result.ok()) {
      EXPECT_EQ(MacDigits::text(r.address), c.entered);
    }
  }
  // The search for the next free address steps over what was entered by hand.
  std::vector<std::string> given;
  for (int i = 0; i < 3; ++i) {
    Reservation r;
    ASSERT_TRUE(take(pool, "eth2", r).ok());
    given.push_back(MacDigits::text(r.address));
  }
  EXPECT_EQ(given, (std::vector<std::string>{"001122330010", "001122330011", "001122330013"}));
  EXPECT_EQ(status().used, 5);
}

TEST_F(PgPool, StationsReservingAtOnceNeverShareAnAddress) {
  SKAV_REQUIRE_POSTGRES();
  make_range("020000000000", "0200000000FF");
  constexpr int kStations = 4, kEach = 40;
  std::vector<std::vector<std::int64_t>> taken(kStations);
  std::vector<std::thread> threads;
  for (int s = 0; s < kStations; ++s) {
    threads.emplace_back([this, s, &taken] {
      // Each its own pool and connection, as separate station processes have.
      PgAddressPool pool(url_, "station-" + std::to_string(s));
      StringLog log;
      for (int i = 0; i < kEach; ++i) {
        if (PoolResult r = pool.reserve(&log, MacDigits::kDefault, false, "eth0"); r.ok())
          taken[s].push_back(postgres::address_value(r.value.address));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& list : taken) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kStations * kEach)) << "an address given twice";
  EXPECT_EQ(*all.rbegin() - *all.begin() + 1, kStations * kEach) << "a gap in the range";
  EXPECT_EQ(status().used, kStations * kEach);
}

TEST_F(PgPool, AFinishedBoardsRecordGoesInOnceWithHostAndPort) {
  SKAV_REQUIRE_POSTGRES();
  make_range("001122330000", "0011223300FF");
  PgAddressPool pool(url_, "station-a");
  Reservation r;
  ASSERT_TRUE(take(pool, "eth1", r).ok());
  settings::BoardOutcome outcome = outcome_of("eth1", "00:11:22:33:00:00", "pass");
  ASSERT_TRUE(pool.finish(r, outcome).ok());
  // A record sent again (its commit's answer lost) stays one record.
  ASSERT_TRUE(pool.finish(r, outcome).ok());
  postgres::RecordsReport report;
  ASSERT_TRUE(postgres::read_records(url_, "", report).ok());
  ASSERT_EQ(report.rows.size(), 1u);
  EXPECT_EQ(report.unreadable, 0u);
  const postgres::LineRecord& line = report.rows[0];
  EXPECT_EQ(line.host, "station-a");
  EXPECT_EQ(line.port, "eth1");
  EXPECT_EQ(line.address, postgres::address_value(r.address));
  std::vector<std::string> values;
  for (const auto& [name, text] : outcome.columns) values.push_back(text);
  EXPECT_EQ(station::record_values(line.record), values);
  EXPECT_EQ(line.record.step(station::StepSlot::kEnvironment), station::Verdict::kPass);
  EXPECT_EQ(line.record.seconds, 1.5);
  EXPECT_EQ(status().finished, 1);
  postgres::RecordsReport later;
  ASSERT_TRUE(postgres::read_records(url_, "2026-01-02T03:04:06+00:00", later).ok());
  EXPECT_TRUE(later.rows.empty());
  postgres::RecordsReport garbled;
  EXPECT_EQ(postgres::read_records(url_, "yesterday-ish", garbled).fault(), postgres::Fault::kInvalid);
}

TEST_F(PgPoolOutage, WhileTheServerIsAwayNothingIsReservedAndNoRecordIsLost) {
  SKAV_REQUIRE_POSTGRES();
  make_range("001122330000", "0011223300FF");
  PgAddressPool pool(url_, "station-a");
  Reservation first;
  ASSERT_TRUE(take(pool, "eth1", first).ok());

  ASSERT_TRUE(PgServer::stop());
  PoolResult kept = pool.finish(first, outcome_of("eth1", "00:11:22:33:00:00", "pass"));
  EXPECT_EQ(kept.code, PoolCode::kKept);
  EXPECT_NE(kept.message.find("the record is kept"), std::string::npos) << kept.message;
  EXPECT_EQ(pool.pending_records(), 1u);
  Reservation none;
  PoolResult away = take(pool, "eth1", none);
  EXPECT_EQ(away.code, PoolCode::kUnavailable);
  EXPECT_NE(away.message.find("database"), std::string::npos) << away.message;
  EXPECT_TRUE(pool.check_ready().ok()) << "a server away is waited for, not refused";
  EXPECT_EQ(pool.read_next(&log_).code, PoolCode::kUnavailable);

  ASSERT_TRUE(PgServer::start());
  Reservation second;
  ASSERT_TRUE(take(pool, "eth1", second).ok());
  EXPECT_EQ(MacDigits::text(second.address), "001122330001");
  EXPECT_EQ(pool.pending_records(), 0u);
  postgres::RecordsReport report;
  ASSERT_TRUE(postgres::read_records(url_, "", report).ok());
  ASSERT_EQ(report.rows.size(), 1u);
  EXPECT_EQ(report.rows[0].record.written_mac, "00:11:22:33:00:00");
}

TEST_F(PgPool, ARangeIsSetOnceAndAStationWithoutOneIsRefused) {
  SKAV_REQUIRE_POSTGRES();
  std::string bare = PgServer::new_database();
  Status ready = PgAddressPool(bare, "a").check_ready();
  EXPECT_FALSE(ready.ok());
  EXPECT_NE(ready.message().find("skav pool init"), std::string::npos) << ready.message();
  Status backwards = postgres::init_range(bare, digits("001122330010"), digits("00112233000F"));
  EXPECT_FALSE(backwards.ok());
  make_range("001122330000", "00112233000F");
  Status again = postgres::init_range(url_, digits("001122330000"), digits("0011223300FF"));
  EXPECT_FALSE(again.ok());
  EXPECT_NE(again.message().find("001122330000-00112233000F"), std::string::npos) << again.message();
  EXPECT_EQ(status().last, postgres::address_value(digits("00112233000F")));
  EXPECT_EQ(PgAddressPool(url_, "a").write_next(&log_, digits("001122330005")).code, PoolCode::kRefused);
  EXPECT_EQ(log_.text(), "MAC address not changed: the line's address pool gives every board its address\r\n");
}

TEST_F(PgPool, InitsAtOnceOnANewDatabaseSetOneRange) {
  SKAV_REQUIRE_POSTGRES();
  url_ = PgServer::new_database();
  ASSERT_FALSE(url_.empty());
  std::vector<Status> made(4);
  std::vector<std::thread> inits;
  for (Status& result : made)
    inits.emplace_back([this, &result] {
      result = postgres::init_range(url_, digits("020000000000"), digits("0200000000FF"));
    });
  for (std::thread& t : inits) t.join();
  int set = 0;
  for (const Status& result : made) {
    if (result.ok()) ++set;
    else
      EXPECT_NE(result.message().find("the pool has a range already (020000000000-0200000000FF)"),
                std::string::npos)
          << result.message();
  }
  EXPECT_EQ(set, 1);
}

TEST_F(PgPoolOutage, AStalledServerIsCountedAwayAndAStopEndsTheWait) {
  SKAV_REQUIRE_POSTGRES();
  make_range("020000000000", "0200000000FF");
  FastTime time;
  PgAddressPool pool(url_, "station-a", {}, {}, time);
  Reservation first;
  ASSERT_TRUE(take(pool, "eth1", first).ok());
  PoolResult<Reservation> answered, stopped;
  std::promise<void> answered_done, stopped_done;
  std::thread caller;
  {
    PgServer::Frozen frozen;
    ASSERT_TRUE(frozen.ok());
    caller = std::thread([&] {
      StringLog log;
      // Connected: the statement is not answered.
      answered = pool.reserve(&log, MacDigits::kDefault, false, "eth1");
      answered_done.set_value();
      // Connecting again: the server takes the connection and says nothing, until the stop.
      stopped = pool.reserve(&log, MacDigits::kDefault, false, "eth1");
      stopped_done.set_value();
    });
    // Bounds of this test's own, far above the pool's.
    EXPECT_EQ(answered_done.get_future().wait_for(120s), std::future_status::ready);
    pool.interrupt();
    EXPECT_EQ(stopped_done.get_future().wait_for(120s), std::future_status::ready);
  }
  caller.join();
  EXPECT_EQ(answered.code, PoolCode::kUnavailable);
  EXPECT_NE(answered.message.find("no answer within"), std::string::npos) << answered.message;
  EXPECT_EQ(stopped.code, PoolCode::kUnavailable);
  EXPECT_NE(stopped.message.find("before the station stopped"), std::string::npos) << stopped.message;
}

}  // namespace
}  // namespace skav
