// Answers that no request of the session waits for: the receiver answers each
// request once, so a further firmware version, authorization, set-up answer
// or trace acknowledgement is a record spelled in a station's text that the
// line let through. The session drops it, counts it, writes the first of a
// link to the log, and carries on as if it had never come.
#include "SessionTestSupport.h"
#include "SimWait.h"

#include <QLoggingCategory>

#include <algorithm>
#include <mutex>

using namespace sessiontest;

namespace {

struct TUnaskedAnswer {
    const char* Name;
    QByteArray Payload;
};

void PrintTo(const TUnaskedAnswer& a, std::ostream* os) {
    *os << a.Name;
}

// The first answer of each kind the session can act on, as a station would
// spell it: a digest of no password, another time stamp.
std::vector<TUnaskedAnswer> UnaskedAnswers() {
    RES_RMT_GET_AUTHORIZE auth{};
    std::memset(auth.digest, 0xA5, sizeof(auth.digest));
    const TResponseHeader ack{ID_RES_RMT_SET_FFT, sizeof(TResponseHeader), 0, 3};
    return {
        {"Authorization", FakeReceiver::Response(auth, ID_RES_RMT_GET_AUTHORIZE, 3)},
        {"FirmwareVersion", FakeReceiver::Response(RES_RMT_GET_FW_VER{}, ID_RES_RMT_GET_FW_VER, 3)},
        {"SetUp", FakeReceiver::Response(RES_RMT_GET_NV{}, ID_RES_RMT_GET_NV, 3)},
        {"TraceAcknowledgement", RecordBytes(ack)},
    };
}

// The warnings written under the session's answer category while installed.
class WarningCapture {
public:
    WarningCapture() {
        std::lock_guard lock(Mutex());
        Lines().clear();
        FPrevious = qInstallMessageHandler(&WarningCapture::Handle);
    }
    ~WarningCapture() { qInstallMessageHandler(FPrevious); }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    [[nodiscard]] static QStringList Taken() {
        std::lock_guard lock(Mutex());
        return Lines();
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (context.category != nullptr && QByteArray(context.category) == "vantor.session.answers") {
            std::lock_guard lock(Mutex());
            Lines() << text;
        }
    }
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& Lines() {
        static QStringList l;
        return l;
    }
    QtMessageHandler FPrevious = nullptr;
};

size_t CountOf(const std::vector<uint16_t>& ids, uint16_t id) {
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
}

class SessionUnaskedAnswer : public ::testing::TestWithParam<TUnaskedAnswer> {};

INSTANTIATE_TEST_SUITE_P(Kinds, SessionUnaskedAnswer, ::testing::ValuesIn(UnaskedAnswers()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(SessionUnaskedAnswer, IsDroppedCountedAndLoggedOnce) {
    WarningCapture warnings;
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Unasked"), rx.Port()));
    std::vector<std::pair<quint16, bool>> dropped;
    QObject::connect(&rig.Session(), &TReceiverSession::AnswerDropped,
                     [&](quint16 id, bool first) { dropped.emplace_back(id, first); });
    rig.Session().ToggleConnection();
    // Authorized, and the basic stream asked for: every request of the set-up
    // has had its answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Session().Authenticated() == asAuth && CountOf(rx.Ids(0), ID_RMT_SET_PAR_BASIC) == 1;
        },
        kWait))
        << rig.History();
    ASSERT_EQ(rig.Session().DroppedAnswers(), 0);
    const bool confirmed = rig.Session().SignalChangeConfirmed();

    const TResponseHeader* h = reinterpret_cast<const TResponseHeader*>(GetParam().Payload.constData());
    const uint16_t id = h->CommandID;
    rx.Send(GetParam().Payload);
    rx.Send(GetParam().Payload);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().DroppedAnswers() == 2; }, kWait)) << rig.History();
    // A request of the session's after them: once the receiver has it, every
    // request the answers could have provoked would have come before it.
    rig.Session().Tune(101.1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountOf(rx.Ids(0), ID_RMT_SET_FREQ) == 1; }, kWait));

    EXPECT_EQ(rig.Session().Authenticated(), asAuth);
    EXPECT_TRUE(rig.Dev().Connected());
    EXPECT_EQ(rig.History().find("Wrong Password"), std::string::npos) << rig.History();
    const std::vector<uint16_t> ids = rx.Ids(0);
    EXPECT_EQ(CountOf(ids, ID_RMT_GET_FW_VER), 1u);
    EXPECT_EQ(CountOf(ids, ID_RMT_GET_AUTHORIZE), 1u) << "no digest from another time stamp";
    EXPECT_EQ(CountOf(ids, ID_RMT_GET_NV), 1u);
    EXPECT_EQ(CountOf(ids, ID_RMT_SET_PAR_BASIC), 1u) << "the streams were not started again";
    EXPECT_EQ(CountOf(ids, ID_RMT_GET_FORBID), 0u);
    EXPECT_EQ(rig.Session().SignalChangeConfirmed(), confirmed);
    EXPECT_EQ(dropped, (std::vector<std::pair<quint16, bool>>{{id, true}, {id, false}}));
    const QStringList logged = WarningCapture::Taken();
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("Unasked"))) << logged[0].toStdString();
}

// The answers a session waits for are taken as before, also when one of them
// was spelled first: a set-up answer before the set-up request changes nothing,
// and the receiver's own then starts the streams once.
TEST(SessionAnswers, TheAwaitedAnswerIsTakenAfterAnUnaskedOne) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Awaited"), rx.Port()));
    rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountOf(rx.Ids(0), ID_RMT_SET_PAR_BASIC) == 1; }, kWait))
        << rig.History();
    // A trace page asks for its stream: its acknowledgement is awaited once.
    rig.Session().ShowPage(dpOscilloscope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().SignalChangeConfirmed(); }, kWait))
        << rig.History();
    EXPECT_EQ(rig.Session().DroppedAnswers(), 0);
    const TResponseHeader ack{ID_RES_RMT_SET_SCOPE, sizeof(TResponseHeader), 0, 3};
    rx.Send(RecordBytes(ack));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().DroppedAnswers() == 1; }, kWait));
    // The next request's acknowledgement is taken again.
    rig.Session().ShowPage(dpStereo);
    EXPECT_FALSE(rig.Session().SignalChangeConfirmed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().SignalChangeConfirmed(); }, kWait))
        << rig.History();
    EXPECT_EQ(rig.Session().DroppedAnswers(), 1);
}

} // namespace
