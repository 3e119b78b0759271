/*
 * Starts the vantor-sim program as a child process for tests and talks to it the way a real client
 * would. SimProcess forks and execs the binary, reads its stdout through a pipe and sends its
 * stderr to a temporary log. Its constructor blocks until it has seen one "listening:" or "pty:"
 * line per expected receiver; ReadLine records the ports and pty paths from those lines. SimClient
 * connects over loopback TCP or a raw-mode pty and pushes each byte it reads into a parser, whose
 * callback queues whole packets. Next, NextOf and Collect drain that queue, pumping more data
 * against one deadline. CheckStream counts the frames in the raw bytes received.
 */
#include "SimHarness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace simtest {
namespace {

int64_t Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The binary is taken from VANTOR_BIN_DIR, or from the current directory when that variable is
// unset.
std::string SimProcess::Binary() {
    const char* dir = std::getenv("VANTOR_BIN_DIR");
    return std::string(dir ? dir : ".") + "/vantor-sim";
}

// One ready line is expected per --listen argument and one more for --pty. With neither given, one
// listening line is still awaited; for example, "--listen=1 --listen=2 --pty" waits for three
// lines.
SimProcess::SimProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       unsigned long openFiles) {
    int expected = 0;
    bool pty = false;
    for (const std::string& a : args) {
        expected += a == "--listen" || a.rfind("--listen=", 0) == 0 ? 1 : 0;
        pty = pty || a == "--pty";
    }
    if (expected == 0 && !pty) {
        expected = 1;
    }
    expected += pty ? 1 : 0;

    // mkstemp replaces the X's with a unique name and creates the file. The path is kept so Log
    // can read it and the destructor can remove it.
    char logTemplate[] = "/tmp/vantor-sim-test-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    FLogPath = logTemplate;
    int out[2];
    // If the pipe or the log file could not be made, no child is started and no lines are read.
    if (pipe(out) != 0 || logFd < 0) {
        return;
    }
    const std::string exe = Binary();
    FPid = fork();
    // In the child, stdout goes into the pipe the parent reads, and stderr goes to the log file.
    if (FPid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        close(out[0]);
        for (const std::string& e : env) {
            // putenv stores the pointer itself, not a copy. The strings live in the child's copy
            // of the parent's memory, which lasts until execv replaces the image.
            putenv(const_cast<char*>(e.c_str()));
        }
        // Sets both the soft and the hard limit on open descriptors, so the child cannot raise it
        // again.
        if (openFiles > 0) {
            const rlimit limit{openFiles, openFiles};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // This is reached only if execv failed. _exit skips the exit handlers and stdio buffers
        // the child inherited from the parent.
        _exit(127);
    }
    // The parent closes its copy of the write end, so a read returns 0 once the child has exited.
    close(out[1]);
    close(logFd);
    FOut = out[0];
    // Non-blocking, so a read after poll can never stall the test.
    fcntl(FOut, F_SETFL, fcntl(FOut, F_GETFL) | O_NONBLOCK);
    // The program is ready once it has printed one line per receiver.
    while (static_cast<int>(FPorts.size() + FPtys.size()) < expected) {
        // Each line gets up to 30 s; an empty result (timeout or end of output) stops the wait
        // early.
        const std::string line = ReadLine(30000);
        if (line.empty()) {
            break;
        }
    }
}

// Polls every 10 ms. Returns the exit code, 128 plus the signal number if the child was killed, or
// -1 on timeout or when there is no child.
int SimProcess::WaitForExit(int timeoutMs) {
    const int64_t end = Ms() + timeoutMs;
    while (FPid > 0) {
        int status = 0;
        const pid_t done = waitpid(FPid, &status, WNOHANG);
        if (done == FPid) {
            // Marks the child as reaped so the destructor does not signal a pid that is gone.
            FPid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Ms() > end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Asks the child to stop with SIGTERM and allows 10 s before SIGKILL and a blocking wait, so no
// zombie is left behind.
SimProcess::~SimProcess() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        const int64_t end = Ms() + 10000;
        while (waitpid(FPid, &status, WNOHANG) == 0) {
            if (Ms() > end) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (FOut >= 0) {
        close(FOut);
    }
    if (!FLogPath.empty()) {
        unlink(FLogPath.c_str());
    }
}

// A complete line already buffered is returned first, without polling. An empty string means
// timeout or end of output.
std::string SimProcess::ReadLine(int timeoutMs) {
    const int64_t end = Ms() + timeoutMs;
    for (;;) {
        const size_t nl = FOutBuf.find('\n');
        if (nl != std::string::npos) {
            std::string line = FOutBuf.substr(0, nl);
            FOutBuf.erase(0, nl + 1);
            if (line.rfind("listening: ", 0) == 0) {
                // The port is the text after the last colon, so a line ending in ":5000" records
                // port 5000.
                FPorts.push_back(static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1))));
            } else if (line.rfind("pty: ", 0) == 0) {
                FPtys.push_back(line.substr(5));
            }
            return line;
        }
        const int64_t left = end - Ms();
        if (left <= 0 || FOut < 0) {
            return {};
        }
        pollfd p{FOut, POLLIN, 0};
        // A poll timeout or error goes back round the loop, where the deadline check ends it.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buf[512];
        const ssize_t n = read(FOut, buf, sizeof(buf));
        // 0 is end of file; a negative result, such as EAGAIN, is retried until the deadline.
        if (n <= 0) {
            if (n == 0) {
                return {};
            }
            continue;
        }
        FOutBuf.append(buf, static_cast<size_t>(n));
    }
}

// Reads the whole log file again on every call, so it sees what the child has written so far.
std::string SimProcess::Log() const {
    std::ifstream in(FLogPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `from` skips the start of the log, so a caller can wait only for text written after a known
// size.
bool SimProcess::WaitForLog(const std::string& text, int timeoutMs, size_t from) const {
    const int64_t end = Ms() + timeoutMs;
    for (;;) {
        const std::string log = Log();
        if (log.size() > from && log.find(text, from) != std::string::npos) {
            return true;
        }
        if (Ms() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// On any failure FFd is -1, and Send and Pump then do nothing.
SimClient::SimClient(uint16_t port) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FFd < 0 || connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (FFd >= 0) {
            close(FFd);
        }
        FFd = -1;
        return;
    }
    const int one = 1;
    // Disables Nagle's algorithm so small frames go out at once instead of being held back.
    setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The parser calls back into this object and queues a copy of each packet's data for Next.
    FParser.SetOnPacket([this](const TChange* c, int n) {
        for (int i = 0; i < n; ++i) {
            FPending.push_back(c[i].Data);
        }
    });
}

// Raw mode stops the terminal layer from translating or buffering the frame bytes.
SimClient::SimClient(const std::string& ttyPath) {
    FFd = open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FFd >= 0) {
        termios tio{};
        tcgetattr(FFd, &tio);
        cfmakeraw(&tio);
        tcsetattr(FFd, TCSANOW, &tio);
    }
    FParser.SetOnPacket([this](const TChange* c, int n) {
        for (int i = 0; i < n; ++i) {
            FPending.push_back(c[i].Data);
        }
    });
}

SimClient::~SimClient() {
    if (FFd >= 0) {
        close(FFd);
    }
}

// Writes until all bytes are out, and stops at the first error or zero-byte write.
void SimClient::SendRaw(const QByteArray& bytes) {
    qsizetype done = 0;
    while (FFd >= 0 && done < bytes.size()) {
        const ssize_t n = write(FFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

void SimClient::Send(const QByteArray& payload) {
    SendRaw(VantorFrame(payload));
}

// Does at most one poll and one read. It returns false only when the client is unusable or the
// peer has closed, and true otherwise, even when no data came.
bool SimClient::Pump(int timeoutMs, size_t maxBytes) {
    if (FFd < 0 || FClosed) {
        return false;
    }
    // A frame the parser holds until what follows confirms it (behind a
    // damaged frame) comes out once the line stays quiet for a moment, as the
    // program's device lets it.
    constexpr int kQuietMs = 50;
    // While the parser holds a frame, the wait is capped at 50 ms. Silence for that long releases
    // the frame through OnQuiet.
    const bool awaitingQuiet = FParser.AwaitsQuiet();
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, std::max(0, awaitingQuiet ? std::min(timeoutMs, kQuietMs) : timeoutMs)) <= 0) {
        if (awaitingQuiet) {
            FParser.OnQuiet();
        }
        return true;
    }
    char buf[65536];
    // maxBytes lets a test force small reads, so frames arrive split across calls.
    const ssize_t n = read(FFd, buf, std::min(sizeof(buf), maxBytes));
    if (n <= 0) {
        // EAGAIN and EINTR are transient; any other error, or end of file, marks the link closed.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            FClosed = true;
            return false;
        }
        return true;
    }
    // FRaw keeps every byte received, for CheckStream; FReads counts the reads.
    ++FReads;
    FRaw.append(buf, n);
    FParser.OnData(reinterpret_cast<const uint8_t*>(buf), static_cast<int>(n));
    return true;
}

// Pump can succeed without delivering a packet, so the loop keeps going until a packet is queued
// or the deadline passes.
bool SimClient::Next(QByteArray& packet, int timeoutMs) {
    const int64_t end = Ms() + timeoutMs;
    while (FPending.empty()) {
        const int64_t left = end - Ms();
        if (left <= 0 || !Pump(static_cast<int>(left))) {
            if (FPending.empty()) {
                return false;
            }
        }
    }
    packet = FPending.front();
    FPending.pop_front();
    return true;
}

// Packets with other ids are taken from the queue and discarded while searching.
bool SimClient::NextOf(uint16_t id, QByteArray& packet, int timeoutMs) {
    const int64_t end = Ms() + timeoutMs;
    for (;;) {
        const int64_t left = end - Ms();
        if (left <= 0 || !Next(packet, static_cast<int>(left))) {
            return false;
        }
        if (IdOf(packet) == id) {
            return true;
        }
    }
}

// `count` is the total size `out` must reach, including any entries it already holds.
bool SimClient::Collect(uint16_t id, int count, std::vector<QByteArray>& out, int timeoutMs) {
    const int64_t end = Ms() + timeoutMs;
    QByteArray p;
    while (static_cast<int>(out.size()) < count) {
        const int64_t left = end - Ms();
        if (left <= 0 || !NextOf(id, p, static_cast<int>(left))) {
            return false;
        }
        out.push_back(p);
    }
    return true;
}

// The firmware reply's timestamp seeds the digest, and the exchange succeeds when the reply echoes
// the first 16 bytes of the digest sent.
bool SimClient::Authorize(const QByteArray& password, int64_t* fwStamp) {
    Send(MakeRmtGetFwVer());
    QByteArray fw;
    if (!NextOf(ID_RES_RMT_GET_FW_VER, fw)) {
        return false;
    }
    const int64_t stamp = StampOf(fw);
    if (fwStamp) {
        *fwStamp = stamp;
    }
    const QByteArray digest = AuthDigest(stamp, password);
    Send(MakeRmtGetAuthorize(digest));
    QByteArray res;
    if (!NextOf(ID_RES_RMT_GET_AUTHORIZE, res)) {
        return false;
    }
    const auto rec = Rec<RES_RMT_GET_AUTHORIZE>(res);
    return std::memcmp(rec.digest, digest.constData(), 16) == 0;
}

// Each frame has an 8-byte header: a 4-byte signature, a little-endian length and a little-endian
// CRC of the payload. A byte that does not start a signature counts as garbage and the scan moves
// on by one. A trailing frame cut short ends the scan without being counted.
StreamCheck CheckStream(const QByteArray& raw) {
    StreamCheck c;
    const auto* p = reinterpret_cast<const uint8_t*>(raw.constData());
    const qsizetype n = raw.size();
    qsizetype i = 0;
    while (i + 8 <= n) {
        if (std::memcmp(p + i, VANTOR_SIGNATURE_BYTES, 4) != 0) {
            ++c.garbageBytes;
            ++i;
            continue;
        }
        // Little-endian: bytes 0x10 0x00 give length 16.
        const int len = p[i + 4] | (p[i + 5] << 8);
        const int crc = p[i + 6] | (p[i + 7] << 8);
        if (i + 8 + len > n) {
            break;
        }
        if (VantorCRC16(p + i + 8, static_cast<size_t>(len)) == crc) {
            ++c.frames;
        } else {
            ++c.badCrc;
        }
        // A frame with a bad CRC is still skipped by its stated length, not byte by byte.
        i += 8 + len;
    }
    return c;
}

// 0xFFFF marks a packet whose header could not be read.
uint16_t IdOf(const QByteArray& packet) {
    TResponseHeader h{};
    return ReadResponseHeader(packet, h) ? h.CommandID : 0xFFFF;
}

// -1 marks a packet whose header could not be read.
int64_t StampOf(const QByteArray& packet) {
    TResponseHeader h{};
    return ReadResponseHeader(packet, h) ? h.TimeStamp : -1;
}

} // namespace simtest
