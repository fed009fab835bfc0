// A server that stops answering or goes away: errors with a message within the
// connection's time-outs, never a hang.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"
#include "tests/support/test_db.h"

namespace {

using namespace plug::catalogue;
using Clock = std::chrono::steady_clock;
using testing_support::TestDb;

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads back
// into port. The caller owns the returned descriptor and has to close it.
int Listen(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback relay in front of the real server that can be told to stop
// passing bytes on, as a vanished network would, while keeping the sockets open.
class Relay {
  public:
    // Listen fills port_ before the thread starts, so port() is valid as soon as the constructor
    // returns and needs no lock.
    explicit Relay(int upstream_port) : upstream_(upstream_port) {
        listen_fd_ = Listen(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    // The thread is joined before the listening socket is closed, so Serve never polls a closed
    // descriptor. It sees stop_ after a wait of at most 50 ms in poll.
    ~Relay() {
        stop_ = true;
        thread_.join();
        close(listen_fd_);
    }
    int port() const { return port_; }
    // There is no way back: once frozen, the relay passes nothing more until it is destroyed.
    void Freeze() { frozen_ = true; }

  private:
    // Serves a single client: after the first accept it doesn't look at the listening socket
    // again, so a second connection would be left waiting in the backlog.
    void Serve() {
        std::vector<int> fds;
        int client = -1, server = -1;
        while (!stop_) {
            if (client < 0) {
                pollfd p{listen_fd_, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                client = accept(listen_fd_, nullptr, nullptr);
                server = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(static_cast<uint16_t>(upstream_));
                connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
                continue;
            }
            // The sockets are neither read nor closed here, so the client gets no data and no end
            // of stream, and just its own time-out can end the wait.
            if (frozen_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            char buf[65536];
            for (int i = 0; i < 2; ++i) {
                // A hang-up is let through to read, which hands over what is still buffered and
                // then returns 0, ending the loop.
                if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    stop_ = true;
                    break;
                }
                (void)!write(i == 0 ? server : client, buf, static_cast<size_t>(n));
            }
        }
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }

    int upstream_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false}, frozen_{false};
    std::thread thread_;
};

TEST(ServerAwayTest, ASilentServerEndsInAnErrorAfterTheReadTimeout) {
    TestDb db;
    Relay relay(db.settings().port);
    ConnectionSettings s = db.settings();
    s.port = relay.port();
    s.read_timeout = 2;
    s.write_timeout = 2;
    Connection c(s);
    c.Open();
    // A query that works through the relay first shows that the later error comes from the freeze
    // and not from the set-up.
    auto q = c.Open("SELECT 1 AS one");
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.Int("one"), 1);

    // The relay may be inside its poll at this moment and still pass the query on, but the reply
    // then meets the frozen_ check and stays unread.
    relay.Freeze();
    auto start = Clock::now();
    try {
        c.Exec("SELECT 2");
        FAIL() << "a frozen link answered";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.ConnectionLost()) << e.code() << " " << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST(ServerAwayTest, AServerThatNeverGreetsEndsInAnErrorAfterTheConnectTimeout) {
    int port = 0;
    // The kernel completes the TCP handshake by itself, so connecting succeeds and the client is
    // left waiting for the greeting, which in this protocol the server sends first.
    int fd = Listen(port);  // accepts (through the backlog) and says nothing
    ConnectionSettings s;
    s.port = port;
    s.connect_timeout = 2;
    s.read_timeout = 2;
    auto start = Clock::now();
    Connection c(s);
    EXPECT_THROW(c.Open(), DbError);
    EXPECT_FALSE(c.IsOpen());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    // Closed only after the checks, because closing earlier would break the connection and give a
    // quick error in place of the time-out.
    close(fd);
}

TEST(ServerAwayTest, AConnectionKilledInTheMiddleOfAQueryReportsIt) {
    TestDb db;
    Connection victim(db.settings());
    victim.Open();
    unsigned long id = victim.ThreadId();
    std::thread killer =
        testing_support::KillConnectionLater(db.settings(), id, std::chrono::milliseconds(300));
    auto start = Clock::now();
    try {
        auto q = victim.Open("SELECT SLEEP(30) AS s");
        // ADD_FAILURE and not FAIL, which would return before killer.join() and end the process
        // through the destructor of a joinable thread.
        ADD_FAILURE() << "the query survived its connection";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.ConnectionLost()) << e.code() << " " << e.what();
    }
    killer.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    // Reopening gives a working connection again.
    victim.Reopen();
    // Reopen must also select the database again, not merely log in.
    EXPECT_EQ(victim.CurrentDatabase(), db.name());
}

}  // namespace
