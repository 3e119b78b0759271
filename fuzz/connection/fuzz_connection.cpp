// Random sequences of operations on the send buffer and on a listener list, each
// checked against a plain model:
// - commands queued with any count, while a transport takes any part of what is
//   pending per write, must go out complete and in order, and the send event must
//   report exactly the queued bytes;
// - toggling listeners in any order must leave exactly the model's listeners, called
//   in registration order.
#include "Conn.h"
#include "Listeners.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A transport whose writes take as many bytes as the test says.
class TSinkConn : public TConn {
public:
    TSinkConn() : TConn(false) {}
    ~TSinkConn() override { StopThreads(); }
    void SetProperties(const QStringList&) override {}

    // What a DoWrite that could send at most Max bytes would do.
    void Take(int32_t Max) {
        std::lock_guard<std::mutex> lock(FSendBufferCS);
        const int32_t n = std::min(Max, FSendLength - FSendIdx);
        if (n > 0) {
            Written.append(FSendBuffer.constData() + FSendIdx, n);
            FSendIdx += n;
        }
    }
    QByteArray Written;
};

struct TRecv {
    int Id = 0;
    std::string* Log = nullptr;
    void A(int) { *Log += static_cast<char>('a' + Id); }
    void B(int) { *Log += static_cast<char>('A' + Id); }
};

struct TReader {
    const uint8_t* P;
    size_t N;
    bool Empty() const { return N == 0; }
    uint8_t Byte() {
        if (N == 0) {
            return 0;
        }
        --N;
        return *P++;
    }
};

TSinkConn& Conn() {
    static int argc = 1;
    static char name[] = "fuzz_connection";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static TSinkConn* conn = new TSinkConn();
    return *conn;
}

QByteArray Sent;
void OnSend(TConn*, const QByteArray& Data, int32_t Count, double, uint32_t) {
    Sent.append(Data.constData(), Count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TSinkConn& c = Conn();
    static bool registered = false;
    if (!registered) {
        const int tag = 0;
        c.RegisterSendEvent(TConn::TDataListener::Callable(&c, &tag, OnSend));
        registered = true;
    }
    c.Take(INT32_MAX); // start from an empty queue
    c.Written.clear();
    Sent.clear();

    TReader in{Data, Size};
    QByteArray expected;
    std::string log;
    TRecv recv[4];
    for (int i = 0; i < 4; ++i) {
        recv[i].Id = i;
        recv[i].Log = &log;
    }
    TListenerList<int> list;
    std::vector<std::pair<int, bool>> model; // registered (receiver, method B?) in order

    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op % 5) {
        case 0: { // push a command with some count
            const int len = in.Byte();
            const int count = static_cast<int8_t>(in.Byte());
            QByteArray cmd(len, Qt::Uninitialized);
            for (int i = 0; i < len; ++i) {
                cmd[i] = static_cast<char>(in.Byte());
            }
            c.PushCommand(cmd, count == -1 ? -1 : count);
            const int n = count == -1 ? len : (count <= 0 ? 0 : std::min(len, count));
            expected.append(cmd.constData(), n);
            break;
        }
        case 1: // the transport takes part of the queue
            c.Take(in.Byte() * 7);
            break;
        case 2: { // toggle a listener
            const uint8_t b = in.Byte();
            const int r = b % 4;
            const bool methodB = (b & 4) != 0;
            if (methodB) {
                list.Toggle(&recv[r], &TRecv::B);
            } else {
                list.Toggle(&recv[r], &TRecv::A);
            }
            bool found = false;
            for (size_t i = model.size(); i-- > 0;) {
                if (model[i] == std::make_pair(r, methodB)) {
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                    found = true;
                    break;
                }
            }
            if (!found) {
                model.emplace_back(r, methodB);
            }
            break;
        }
        case 3: { // raise the list and compare with the model
            log.clear();
            list.Raise(0);
            std::string want;
            for (const auto& [r, methodB] : model) {
                want += static_cast<char>((methodB ? 'A' : 'a') + r);
            }
            if (log != want) {
                std::abort();
            }
            break;
        }
        default: // join two commands
        {
            const int len = in.Byte() % 16;
            QByteArray a(len, 'j');
            QByteArray b(len / 2, 'k');
            c.PushCommandJ(a, b);
            expected.append(a).append(b);
            break;
        }
        }
    }
    c.Take(INT32_MAX);
    if (c.Written != expected || Sent != expected) {
        std::abort();
    }
    return 0;
}
