// The metrics endpoint under attack, over real sockets: idle and trickling
// connections, TLS connections that never say hello, a client that sends a
// lot and reads nothing, password guessers; and the front door's half-close,
// its head deadline and its caps. What makes a scrape quick under attack is
// asserted (answered while the attackers are still connected, threads to
// spare, guessers refused without a bcrypt, buffers bounded), not its time:
// that is measured in bench/vantor-monitor.
#include "CivetTls.h"
#include "MetricsEndpoint.h"
#include "WebConfig.h"
#include "WebTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace monitortest;

namespace {

constexpr int kAttackWaitMs = 20000;

// A blocking TCP connection to Host:Port from the loopback address From
// (127.0.0.X: each attacker its own client address); -1 when it fails.
int AttackDial(const char* From, const char* Host, quint16 Port, int ReceiveBuffer = 0) {
    const bool v6 = std::strchr(Host, ':') != nullptr;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (ReceiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    sockaddr_storage to{};
    socklen_t size = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(Port);
        ::inet_pton(AF_INET6, Host, &a->sin6_addr);
        size = sizeof(sockaddr_in6);
    } else {
        if (From != nullptr) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, From, &from.sin_addr);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
                ::close(fd);
                return -1;
            }
        }
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(Port);
        ::inet_pton(AF_INET, Host, &a->sin_addr);
        size = sizeof(sockaddr_in);
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool AttackSendAll(int Fd, const std::string& Bytes) {
    size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Everything Fd receives until the peer closes (or the generous deadline).
std::string AttackReadToEnd(int Fd) {
    std::string out;
    QElapsedTimer t;
    t.start();
    char buffer[65536];
    while (t.elapsed() < kAttackWaitMs) {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// True when the peer has closed Fd (without waiting).
bool AttackClosedByPeer(int Fd) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::recv(Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool AttackWaitUntil(const std::function<bool()>& Condition) {
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > kAttackWaitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string AttackRequest(const std::string& Credentials, const char* Path = "/metrics") {
    std::string r = std::string("GET ") + Path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    if (!Credentials.empty())
        r += "Authorization: Basic " + QByteArray::fromStdString(Credentials).toBase64().toStdString() +
             "\r\n";
    return r + "\r\n";
}

std::string AttackGet(const char* From, const char* Host, quint16 Port, const std::string& Credentials) {
    const int fd = AttackDial(From, Host, Port);
    if (fd < 0)
        return {};
    std::string answer = AttackSendAll(fd, AttackRequest(Credentials)) ? AttackReadToEnd(fd) : std::string();
    ::close(fd);
    return answer;
}

struct TAttackFds {
    std::vector<int> Fds;
    ~TAttackFds() {
        for (const int fd : Fds)
            ::close(fd);
    }
};

// The server's TLS libraries are taken by their plain names (CivetTls.h):
// loaded before any test of this program loads Qt's own TLS, which may take
// those names first.
class TCivetTlsFirst : public ::testing::Environment {
public:
    void SetUp() override {
        QString error;
        if (!PrepareCivetTls(error))
            std::fprintf(stderr, "TLS endpoints will not start: %s\n", qPrintable(error));
    }
};
const ::testing::Environment* const kCivetTlsFirst = ::testing::AddGlobalTestEnvironment(new TCivetTlsFirst);

class EndpointAttack : public ::testing::Test {
protected:
    std::unique_ptr<TMetricsEndpoint> Start(TEndpointSettings Settings, size_t PageBytes = 4096) {
        QString error;
        std::string page = "vantor_monitor_build_info{version=\"test\"} 1\n";
        page += "# " + std::string(PageBytes, 'x') + "\n";
        auto e = TMetricsEndpoint::Start(
            std::move(Settings), [page] { return page; }, error);
        EXPECT_NE(e, nullptr) << error.toStdString();
        return e;
    }
    std::shared_ptr<TBasicAuth> Auth(unsigned long Cost) {
        std::string error;
        std::shared_ptr<TBasicAuth> a =
            TBasicAuth::Create({{"prometheus", BcryptHash("s3cret", Cost)}}, error);
        EXPECT_NE(a, nullptr) << error;
        return a;
    }
};

// Every attack at once on two endpoints (plain HTTP and TLS, both with
// passwords), each attacker from a loopback address of its own; Prometheus
// (127.0.0.1, its pair remembered from an earlier scrape) is answered on
// both while every attacker is still connected.
TEST_F(EndpointAttack, ScrapesAreAnsweredWhileEveryAttackGoesOn) {
    // Some thousand descriptors, the attackers' and the front door's.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, 2048u) << "too few descriptors for the attack";
    TTestPki pki;
    ASSERT_TRUE(pki.Ok()) << pki.Log().toStdString();
    const QString webYml = pki.Path("web.yml");
    ASSERT_TRUE(WriteText(webYml, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"));

    TEndpointLimits limits;
    limits.Door.HeadTimeoutMs = 60000; // the attackers stay for the whole test
    limits.Door.BufferBytes = 64 * 1024;
    std::vector<QString> logged;
    std::mutex logMutex;
    TEndpointSettings plain;
    plain.Address = QHostAddress(QStringLiteral("127.0.0.1"));
    plain.Port = 0;
    plain.Auth = Auth(8);
    plain.Limits = limits;
    plain.Log = [&](const QString& Line) {
        std::lock_guard lock(logMutex);
        logged.push_back(Line);
    };
    // A page larger than the sockets on its way can hold, so the client
    // that reads nothing keeps the server's answer waiting.
    const auto p = Start(plain, 32 << 20);
    ASSERT_NE(p, nullptr);
    TEndpointSettings secure = plain;
    secure.Auth = Auth(8);
    const TWebConfigResult web = ReadWebConfig(webYml);
    ASSERT_TRUE(web.Ok()) << web.Error.toStdString();
    secure.Tls = web.Config.Tls;
    const auto t = Start(secure);
    ASSERT_NE(t, nullptr);

    // Prometheus scrapes once before the attack: its pair is remembered.
    ASSERT_TRUE(
        AttackGet("127.0.0.1", "127.0.0.1", p->Port(), "prometheus:s3cret").rfind("HTTP/1.1 200 OK", 0) == 0);
    THttpsRequest scrape;
    scrape.CaFile = pki.Path("ca.crt");
    scrape.Credentials = "prometheus:s3cret";
    ASSERT_TRUE(HttpsGet(t->Port(), scrape).startsWith("HTTP/1.1 200 OK"));
    const uint64_t hashesBefore = plain.Auth->HashesComputed();

    TAttackFds held;
    // More half requests than the server has threads, and idle connections
    // that send nothing at all.
    const int halfRequests = limits.WorkerThreads + 16;
    for (int i = 0; i < halfRequests; ++i) {
        const int fd = AttackDial("127.0.0.2", "127.0.0.1", p->Port());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_TRUE(AttackSendAll(fd, "GET /metrics HTTP/1.1\r\nHost: loc"));
        held.Fds.push_back(fd);
    }
    for (int i = 0; i < 300; ++i) {
        const int fd = AttackDial("127.0.0.3", "127.0.0.1", p->Port());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        held.Fds.push_back(fd);
    }
    // TLS connections that never finish their hello (a record header
    // announcing more than ever comes), and some that send nothing.
    for (int i = 0; i < halfRequests; ++i) {
        const int fd = AttackDial("127.0.0.4", "127.0.0.1", t->Port());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        if (i % 2 == 0) {
            ASSERT_TRUE(AttackSendAll(fd, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
        }
        held.Fds.push_back(fd);
    }
    // A client that asks for the page and then sends and sends, reading
    // nothing: it sends until its socket takes no more.
    const int streamer = AttackDial("127.0.0.5", "127.0.0.1", p->Port(), 4096);
    ASSERT_GE(streamer, 0);
    held.Fds.push_back(streamer);
    ASSERT_TRUE(AttackSendAll(streamer, AttackRequest("prometheus:s3cret")));
    ::fcntl(streamer, F_SETFL, O_NONBLOCK);
    const std::string chunk(1 << 16, 'z');
    int64_t streamed = 0;
    QElapsedTimer streaming;
    streaming.start();
    int blockedFor = 0;
    while (streamed < (int64_t{256} << 20) && blockedFor < 50) {
        const ssize_t n = ::send(streamer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n > 0) {
            streamed += n;
            blockedFor = 0;
        } else {
            ASSERT_TRUE(errno == EAGAIN) << "the streamer's connection ended: " << std::strerror(errno);
            ++blockedFor; // blocked: give the front door a chance to take more
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // 24 clients guessing passwords, each a connection per guess.
    std::atomic<bool> stop{false};
    std::atomic<int> unauthorized{0};
    std::atomic<int> tooMany{0};
    std::atomic<int> retryAfterGiven{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 24; ++g)
        guessers.emplace_back([&, g] {
            for (int i = 0; !stop; ++i) {
                const std::string a =
                    AttackGet("127.0.0.6", "127.0.0.1", p->Port(),
                              "prometheus:guess-" + std::to_string(g) + "-" + std::to_string(i));
                if (a.rfind("HTTP/1.1 401", 0) == 0)
                    ++unauthorized;
                if (a.rfind("HTTP/1.1 429", 0) == 0) {
                    ++tooMany;
                    if (a.find("\r\nRetry-After: ") != std::string::npos)
                        ++retryAfterGiven;
                }
            }
        });
    ASSERT_TRUE(AttackWaitUntil([&] { return tooMany >= 24; }));

    // The scrapes, with every attacker connected.
    const std::string page = AttackGet("127.0.0.1", "127.0.0.1", p->Port(), "prometheus:s3cret");
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK", 0), 0u) << page.substr(0, 300);
    EXPECT_NE(page.find("\nvantor_monitor_build_info{"), std::string::npos);
    const QByteArray securePage = HttpsGet(t->Port(), scrape);
    EXPECT_TRUE(securePage.startsWith("HTTP/1.1 200 OK")) << securePage.left(300).toStdString();
    EXPECT_TRUE(securePage.contains("\nvantor_monitor_build_info{"));

    stop = true;
    for (std::thread& g : guessers)
        g.join();
    int stillConnected = 0;
    for (const int fd : held.Fds)
        stillConnected += AttackClosedByPeer(fd) ? 0 : 1;
    EXPECT_EQ(stillConnected, static_cast<int>(held.Fds.size()));

    const TEndpointStats ps = p->Stats();
    const TEndpointStats ts = t->Stats();
    // Threads to spare: the idle and half connections never reached them.
    EXPECT_LT(ps.MostBusy, limits.WorkerThreads);
    EXPECT_LT(ps.Door.MostUpstream, limits.WorkerThreads);
    EXPECT_LT(ts.Door.MostUpstream, limits.WorkerThreads);
    EXPECT_GE(ps.Door.Connections, halfRequests + 300);
    EXPECT_GE(ts.Door.Connections, halfRequests);
    // Guessers: a few bcrypts, the rest refused at once, with Retry-After.
    const uint64_t hashes = plain.Auth->HashesComputed() - hashesBefore;
    EXPECT_GE(hashes, static_cast<uint64_t>(limits.Logins.Failures));
    EXPECT_LE(hashes, static_cast<uint64_t>(limits.Logins.Failures + 2)) << "guesses that paid for a bcrypt";
    EXPECT_LE(plain.Auth->MostHashesAtOnce(), 2);
    EXPECT_LE(unauthorized, limits.Logins.Failures + 2);
    EXPECT_EQ(retryAfterGiven, tooMany);
    EXPECT_EQ(ps.TooManyLogins, static_cast<uint64_t>(tooMany.load()));
    // The streamer: held back by the front door, which holds at most a
    // buffer each way per connection (the streamer's, and a scrape's of the
    // large page) besides the heads it waits on.
    EXPECT_GT(streamed, 4 * limits.Door.BufferBytes);
    EXPECT_LT(streamed, int64_t{64} << 20) << "bytes the front door took from a client that reads nothing";
    EXPECT_LE(ps.Door.MostBufferedBytes, 4 * limits.Door.BufferBytes + (halfRequests + 32) * 256)
        << "streamed " << streamed;

    // Failed logins are logged with the client's address, and neither the
    // name nor the password tried.
    std::lock_guard lock(logMutex);
    ASSERT_FALSE(logged.empty());
    int fromGuessers = 0;
    for (const QString& line : logged) {
        fromGuessers += line.contains(QStringLiteral("failed login from 127.0.0.6")) ? 1 : 0;
        EXPECT_FALSE(line.contains(QStringLiteral("guess-"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("prometheus"))) << line.toStdString();
    }
    EXPECT_EQ(fromGuessers, static_cast<int>(logged.size()));
    EXPECT_TRUE(logged.back().contains(QStringLiteral("429"))) << logged.back().toStdString();
}

// A request followed by a half-close (the client shuts its sending side) is
// answered, on IPv4 and IPv6 alike.
TEST_F(EndpointAttack, HalfClosedRequestGetsItsAnswer) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        TEndpointSettings s;
        s.Address = QHostAddress(QString::fromLatin1(host));
        s.Port = 0;
        QString error;
        auto e = TMetricsEndpoint::Start(
            s, [] { return std::string("vantor_up 1\n"); }, error);
        if (e == nullptr && std::strchr(host, ':') != nullptr) {
            GTEST_SKIP() << "no IPv6 loopback: " << error.toStdString();
        }
        ASSERT_NE(e, nullptr) << error.toStdString();
        const int fd = AttackDial(nullptr, host, e->Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(AttackSendAll(fd, "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n"));
        ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
        const std::string answer = AttackReadToEnd(fd);
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
        EXPECT_NE(answer.find("\r\n\r\nvantor_up 1\n"), std::string::npos) << answer;
    }
}

// The front door drops a head that does not arrive in time, however its
// bytes trickle, and makes room for a newcomer over an address's cap by
// dropping the connection that has waited longest for its head.
TEST_F(EndpointAttack, FrontDoorDropsLateHeadsAndMakesRoom) {
    TEndpointSettings s;
    s.Address = QHostAddress(QStringLiteral("127.0.0.1"));
    s.Port = 0;
    s.Limits.Door.HeadTimeoutMs = 400;
    s.Limits.Door.MaxPerAddress = 4;
    const auto e = Start(s);
    ASSERT_NE(e, nullptr);

    // A byte every 50 ms, never the end of the head.
    const int trickler = AttackDial("127.0.0.7", "127.0.0.1", e->Port());
    ASSERT_GE(trickler, 0);
    const std::string line = "GET /metrics HTTP/1.1\r\nX-Slow: ";
    bool closed = false;
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; !closed && t.elapsed() < kAttackWaitMs; ++i) {
        closed =
            ::send(trickler, &line[i % line.size()], 1, MSG_NOSIGNAL) != 1 || AttackClosedByPeer(trickler);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(trickler);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(AttackWaitUntil([&] { return e->Stats().Door.TimedOut >= 1; }));
}

TEST_F(EndpointAttack, FrontDoorMakesRoomForANewcomerOverAnAddressCap) {
    TEndpointSettings s;
    s.Address = QHostAddress(QStringLiteral("127.0.0.1"));
    s.Port = 0;
    s.Limits.Door.MaxPerAddress = 4;
    const auto e = Start(s);
    ASSERT_NE(e, nullptr);
    // Four idle connections fill the address's places; a fifth (a scrape)
    // takes the place of the oldest.
    TAttackFds idle;
    for (int i = 0; i < 4; ++i) {
        idle.Fds.push_back(AttackDial("127.0.0.8", "127.0.0.1", e->Port()));
        ASSERT_GE(idle.Fds.back(), 0);
        // Accepted in this order.
        ASSERT_TRUE(
            AttackWaitUntil([&] { return e->Stats().Door.Accepted >= static_cast<uint64_t>(1 + i); }));
    }
    const std::string page = AttackGet("127.0.0.8", "127.0.0.1", e->Port(), {});
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK", 0), 0u) << page;
    EXPECT_TRUE(AttackWaitUntil([&] { return AttackClosedByPeer(idle.Fds[0]); }));
    EXPECT_FALSE(AttackClosedByPeer(idle.Fds[1]));
    EXPECT_TRUE(AttackWaitUntil([&] { return e->Stats().Door.Evicted >= 1; }));
}

} // namespace

namespace {

// One address may hold only so many connections at the server at once; its
// next request waits in the front door (holding no server thread), while
// another address is served, and is served when a place comes free.
TEST_F(EndpointAttack, FrontDoorHoldsAnAddressToItsShareOfTheServer) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int writing = 0;
    TEndpointSettings s;
    s.Address = QHostAddress(QStringLiteral("127.0.0.1"));
    s.Port = 0;
    s.Limits.Door.MaxUpstreamPerAddress = 1;
    QString error;
    // The page of a slow scrape: written once the test lets it.
    const auto e = TMetricsEndpoint::Start(
        s,
        [&] {
            std::unique_lock lock(mutex);
            ++writing;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            return std::string("vantor_up 1\n");
        },
        error);
    ASSERT_NE(e, nullptr) << error.toStdString();
    auto letGo = [&] {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    };
    std::string first;
    std::string second;
    std::thread a;
    std::thread b;
    // However the test ends, the scrapes end first.
    const std::unique_ptr<void, std::function<void(void*)>> ending(reinterpret_cast<void*>(1), [&](void*) {
        letGo();
        if (a.joinable())
            a.join();
        if (b.joinable())
            b.join();
    });
    a = std::thread([&] { first = AttackGet("127.0.0.9", "127.0.0.1", e->Port(), {}); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::milliseconds(kAttackWaitMs), [&] { return writing == 1; }));
    }
    b = std::thread([&] { second = AttackGet("127.0.0.9", "127.0.0.1", e->Port(), {}); });
    EXPECT_TRUE(AttackWaitUntil([&] { return e->Stats().Door.Connections == 2; }));
    // Another address's request reaches the server meanwhile (its landing
    // page needs no page writer).
    const int other = AttackDial("127.0.0.10", "127.0.0.1", e->Port());
    ASSERT_GE(other, 0);
    ASSERT_TRUE(AttackSendAll(other, AttackRequest({}, "/")));
    const std::string landing = AttackReadToEnd(other);
    ::close(other);
    EXPECT_EQ(landing.rfind("HTTP/1.1 200 OK", 0), 0u) << landing;
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(writing, 1) << "the second request of 127.0.0.9 reached the server";
    }
    // (The figures are published after the loop's turn that closed the other.)
    EXPECT_TRUE(AttackWaitUntil([&] { return e->Stats().Door.Upstream == 1; }));
    letGo();
    a.join();
    b.join();
    EXPECT_EQ(first.rfind("HTTP/1.1 200 OK", 0), 0u) << first;
    EXPECT_EQ(second.rfind("HTTP/1.1 200 OK", 0), 0u) << second;
    EXPECT_EQ(e->Stats().Door.MostUpstream, 2); // one each of the two addresses
}

} // namespace

namespace {

// Per-client limits count an IPv6 network's /64 as one client: a host may
// hold every address of its network.
TEST(EndpointClients, AnIpv6ClientIsItsSlash64) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientKey(QHostAddress(QString::fromLatin1(c.address))), c.key) << c.address;
    }
}

} // namespace
