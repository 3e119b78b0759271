// The metrics endpoint under attack, in process, over loopback sockets: how
// long a scrape (the right password, remembered from an earlier scrape)
// takes while attackers hold connections, and what the attack costs.
//
// Attacks (each attacker from a loopback address of its own, Prometheus from
// 127.0.0.1):
//   half   80 connections that send half a request line and wait;
//   hello  80 TLS connections that never finish their hello (TLS endpoint);
//   guess  24 clients guessing passwords (bcrypt cost 10), a connection each;
//   stream a client that asks for the page and sends 256 MiB, reading nothing;
//   idle   3,000 connections that send nothing;
//   all    every one of them at once (plain endpoint; hello on a TLS one).
// Endpoints: "hardened", as the monitor runs it (front door, 64 threads,
// 10 s request time-out, failed logins limited); "legacy", as it ran before
// (the server on the address itself, 2 threads, 30 s, no login limit; no
// front door, so the stream case there is the server's own reading).
//
// Counters: scrape_ms (one scrape once the attack is in place, until its
// answer, or until it gave up: 60 s, 20 s over TLS) and answered (1 or 0;
// tls_ for the TLS endpoint's in "all"), busy_most (the server's
// threads busy at once past a TLS handshake), door_upstream_most (the
// front door's connections joined to the server at once, handshakes
// included), hashes (bcrypts the guessers cost), rss_growth_mib
// (the process' resident memory over the attack), door_buffered_kib (the
// most the front door held unsent), streamed_mib (what the client that
// reads nothing got to send).
//
// And without an attack, what the front door costs a scrape: 200 scrapes of
// a 1 MiB page through it and straight to the server (p50, p99).
//
//   bench_endpoint_attack
//   bench_endpoint_attack --benchmark_filter='hardened/all'
#include "MetricsEndpoint.h"
#include "WebConfig.h"
#include "WebTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kGiveUpMs = 60000;

int BenchDial(const char* From, quint16 Port, int ReceiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ReceiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, From, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// A connection that never sends: not waited for (a server that accepts no
// more leaves it in its backlog).
int BenchDialNoWait(const char* From, quint16 Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, From, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0)
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return fd;
}

bool BenchSend(int Fd, const std::string& Bytes) {
    size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string BenchRequest(const std::string& Credentials) {
    return "GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nAuthorization: Basic " +
           QByteArray::fromStdString(Credentials).toBase64().toStdString() + "\r\n\r\n";
}

// The whole answer, or what came before the peer closed or kGiveUpMs passed.
std::string BenchGet(const char* From, quint16 Port, const std::string& Credentials) {
    const int fd = BenchDial(From, Port);
    if (fd < 0)
        return {};
    std::string out;
    if (BenchSend(fd, BenchRequest(Credentials))) {
        QElapsedTimer t;
        t.start();
        char buffer[65536];
        while (t.elapsed() < kGiveUpMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

double ResidentMiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           1048576.0;
}

enum TAttack { kNone = 0, kHalf = 1, kHello = 2, kGuess = 4, kStream = 8, kIdle = 16 };

void EndpointUnderAttack(benchmark::State& State, bool Hardened, int Attacks) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    static monitortest::TTestPki pki;
    const QString yml = pki.Path("web.yml");
    monitortest::WriteText(yml, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n");
    const TWebConfigResult web = ReadWebConfig(yml);
    if (!pki.Ok() || !web.Ok()) {
        State.SkipWithError("no test certificates");
        return;
    }
    std::string error;
    const std::vector<TBasicAuthUser> users{{"prometheus", monitortest::BcryptHash("s3cret", 10)}};
    TEndpointSettings s;
    s.Address = QHostAddress(QStringLiteral("127.0.0.1"));
    s.Port = 0;
    s.Log = [](const QString&) {};
    if (!Hardened) {
        s.Limits.WorkerThreads = 2;
        s.Limits.RequestTimeoutMs = 30000;
        s.Limits.FrontDoor = false;
        s.Limits.Logins.Failures = 1 << 30;
    }
    s.Auth = TBasicAuth::Create(users, error, Hardened ? 2 : 1 << 20);
    std::string page =
        "vantor_monitor_build_info{version=\"bench\"} 1\n# " + std::string(1 << 20, 'x') + "\n";
    QString problem;
    const auto plain = TMetricsEndpoint::Start(
        s, [page] { return page; }, problem);
    TEndpointSettings secure = s;
    secure.Tls = web.Config.Tls;
    secure.Auth = TBasicAuth::Create(users, error, Hardened ? 2 : 1 << 20);
    const auto tls = TMetricsEndpoint::Start(
        secure, [page] { return page; }, problem);
    if (!plain || !tls) {
        State.SkipWithError(problem.toStdString().c_str());
        return;
    }
    const std::string right = "prometheus:s3cret";
    BenchGet("127.0.0.1", plain->Port(), right); // remembered from now on
    const double rssBefore = ResidentMiB();
    const uint64_t hashesBefore = s.Auth->HashesComputed();

    std::vector<int> held;
    if ((Attacks & kHalf) != 0)
        for (int i = 0; i < 80; ++i) {
            const int fd = BenchDialNoWait("127.0.0.2", plain->Port());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            BenchSend(fd, "GET /metrics HTTP/1.1\r\nHost: lo");
            held.push_back(fd);
        }
    if ((Attacks & kHello) != 0)
        for (int i = 0; i < 80; ++i) {
            const int fd = BenchDialNoWait("127.0.0.3", tls->Port());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            BenchSend(fd, std::string("\x16\x03\x01\x02\x00\x01", 6));
            held.push_back(fd);
        }
    if ((Attacks & kIdle) != 0)
        for (int i = 0; i < 3000; ++i)
            held.push_back(BenchDialNoWait("127.0.0.4", plain->Port()));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> streamed{0};
    std::thread streamer;
    if ((Attacks & kStream) != 0)
        streamer = std::thread([&] {
            const int fd = BenchDial("127.0.0.5", plain->Port(), 4096);
            BenchSend(fd, BenchRequest(right));
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            const std::string chunk(1 << 16, 'z');
            for (int64_t sent = 0; sent < (int64_t{256} << 20) && !stop;) {
                const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += n;
                    streamed = sent;
                } else if (errno == EAGAIN)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                else
                    break;
            }
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(fd);
        });
    std::vector<std::thread> guessers;
    if ((Attacks & kGuess) != 0)
        for (int g = 0; g < 24; ++g)
            guessers.emplace_back([&, g] {
                for (int i = 0; !stop; ++i)
                    BenchGet("127.0.0.6", plain->Port(), "prometheus:" + std::to_string(g * 100000 + i));
            });
    // The attack in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    for (auto _ : State) {
        QElapsedTimer t;
        t.start();
        bool answered = false;
        if ((Attacks & ~kHello) == 0 && Attacks != kNone) {
            monitortest::THttpsRequest r;
            r.CaFile = pki.Path("ca.crt");
            r.Credentials = QByteArray::fromStdString(right);
            answered = monitortest::HttpsGet(tls->Port(), r).startsWith("HTTP/1.1 200 OK");
        } else {
            answered = BenchGet("127.0.0.1", plain->Port(), right).rfind("HTTP/1.1 200 OK", 0) == 0;
        }
        State.counters["scrape_ms"] = static_cast<double>(t.nsecsElapsed()) / 1e6;
        State.counters["answered"] = answered ? 1 : 0;
    }
    // The TLS scrape in "all": the hello attack is on the TLS endpoint.
    if ((Attacks & kHello) != 0 && (Attacks & ~kHello) != 0) {
        QElapsedTimer t;
        t.start();
        monitortest::THttpsRequest r;
        r.CaFile = pki.Path("ca.crt");
        r.Credentials = QByteArray::fromStdString(right);
        const bool answered = monitortest::HttpsGet(tls->Port(), r).startsWith("HTTP/1.1 200 OK");
        State.counters["tls_scrape_ms"] = static_cast<double>(t.nsecsElapsed()) / 1e6;
        State.counters["tls_answered"] = answered ? 1 : 0;
    }
    State.counters["rss_growth_mib"] = ResidentMiB() - rssBefore;
    if ((Attacks & kStream) != 0)
        State.counters["streamed_mib"] = static_cast<double>(streamed.load()) / 1048576.0;
    State.counters["busy_most"] = std::max(plain->Stats().MostBusy, tls->Stats().MostBusy);
    State.counters["door_upstream_most"] =
        std::max(plain->Stats().Door.MostUpstream, tls->Stats().Door.MostUpstream);
    State.counters["hashes"] = static_cast<double>(s.Auth->HashesComputed() - hashesBefore);
    State.counters["door_buffered_kib"] = static_cast<double>(plain->Stats().Door.MostBufferedBytes) / 1024.0;
    stop = true;
    for (std::thread& g : guessers)
        g.join();
    if (streamer.joinable())
        streamer.join();
    for (const int fd : held)
        if (fd >= 0)
            ::close(fd);
}

void ScrapeThroughTheDoor(benchmark::State& State, bool Door) {
    TEndpointSettings s;
    s.Address = QHostAddress(QStringLiteral("127.0.0.1"));
    s.Port = 0;
    s.Limits.FrontDoor = Door;
    std::string error;
    s.Auth = TBasicAuth::Create({{"prometheus", monitortest::BcryptHash("s3cret", 10)}}, error);
    std::string page =
        "vantor_monitor_build_info{version=\"bench\"} 1\n# " + std::string(1 << 20, 'x') + "\n";
    QString problem;
    const auto e = TMetricsEndpoint::Start(
        s, [page] { return page; }, problem);
    if (!e) {
        State.SkipWithError(problem.toStdString().c_str());
        return;
    }
    BenchGet("127.0.0.1", e->Port(), "prometheus:s3cret");
    std::vector<double> ms;
    for (auto _ : State) {
        QElapsedTimer t;
        t.start();
        if (BenchGet("127.0.0.1", e->Port(), "prometheus:s3cret").size() < page.size()) {
            State.SkipWithError("a scrape was not answered whole");
            return;
        }
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    State.counters["p50_ms"] = ms[ms.size() / 2];
    State.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}

void RegisterEndpointAttacks() {
    for (const bool door : {true, false})
        benchmark::RegisterBenchmark(door ? "scrape/front-door" : "scrape/direct",
                                     [door](benchmark::State& st) { ScrapeThroughTheDoor(st, door); })
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    const struct {
        const char* name;
        int attacks;
    } cases[] = {{"none", kNone},
                 {"half", kHalf},
                 {"hello", kHello},
                 {"guess", kGuess},
                 {"stream", kStream},
                 {"idle", kIdle},
                 {"all", kHalf | kHello | kGuess | kStream | kIdle}};
    for (const bool hardened : {true, false})
        for (const auto& c : cases)
            benchmark::RegisterBenchmark((std::string(hardened ? "hardened/" : "legacy/") + c.name).c_str(),
                                         [hardened, attacks = c.attacks](benchmark::State& st) {
                                             EndpointUnderAttack(st, hardened, attacks);
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RegisterEndpointAttacks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
